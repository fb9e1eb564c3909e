// A test application built from the same runtime and shell as Zemtora: Zemtora's configuration,
// capability, icon and greet command, with test pages in its asset table. The test chooses the
// window's address and label, and launches are written to a log instead of opening anything.
//
//   e2e_test_app --url <address> [--label <label>] --launch-log <file> [--fail-context yes]
//                [--launcher system|child] [--probe <file>] [--throw-on <command>]
//   --probe: native state as JSON (see probe.hpp);
//   --launcher system: the platform's own launcher instead of the recording one;
//   --launcher child: records, and leaves a stand-in browser (`sleep 600`) running as a child
//                     process, as launchers that keep their children do.
//   --throw-on: the command handler throws when a page invokes that command: an exception
//               nobody catches, thrown inside the toolkit's callback that delivered the message.
#include <spawn.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "context.hpp"
#include "greet.hpp"
#include "probe.hpp"
#include "runtime/app.hpp"
#include "runtime/fatal.hpp"
#include "runtime/opener.hpp"

namespace e2e_assets {
const runtime::AssetTable& asset_table();
}

namespace {

class RecordingLauncher final : public runtime::Launcher {
public:
    explicit RecordingLauncher(std::string path, bool start_child = false)
        : path_(std::move(path)), start_child_(start_child) {}
    runtime::Status open(std::string_view target, const std::optional<std::string>& with) override {
        std::string line = "open " + std::string(target) + (with ? " with " + *with : "");
        if (start_child_) {
            char sleep[] = "sleep";
            char seconds[] = "600";
            char* argv[] = {sleep, seconds, nullptr};
            pid_t child = 0;
            if (posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ) == 0) {
                line += " child " + std::to_string(child);
            }
        }
        write(line);
        return runtime::ok_status();
    }
    runtime::Status reveal(std::span<const std::string> paths) override {
        for (const auto& path : paths)
            write("reveal " + path);
        return runtime::ok_status();
    }

private:
    void write(const std::string& line) const {
        std::ofstream log(path_, std::ios::app);
        log << line << "\n";
    }
    std::string path_;
    bool start_child_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    std::string label = "main";
    std::string launch_log = "/dev/null";
    bool fail_context = false;
    bool system_launcher = false;
    bool child_launcher = false;
    std::string throw_on;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--url")
            url = argv[i + 1];
        if (flag == "--label")
            label = argv[i + 1];
        if (flag == "--launch-log")
            launch_log = argv[i + 1];
        if (flag == "--fail-context")
            fail_context = std::string_view(argv[i + 1]) == "yes";
        if (flag == "--launcher")
            system_launcher = std::string_view(argv[i + 1]) == "system";
        if (flag == "--launcher")
            child_launcher = std::string_view(argv[i + 1]) == "child";
        if (flag == "--probe")
            e2e::start_native_state_probe(argv[i + 1]);
        if (flag == "--throw-on")
            throw_on = argv[i + 1];
    }

    runtime::Builder builder;
    builder.plugin(runtime::opener::init(
        {}, system_launcher
                ? nullptr
                : std::unique_ptr<runtime::Launcher>(
                      std::make_unique<RecordingLauncher>(launch_log, child_launcher))));
    builder.invoke_handler([throw_on](runtime::Invocation& invocation) {
        if (!throw_on.empty() && invocation.command == throw_on) {
            throw std::runtime_error("thrown while answering " + throw_on);
        }
        return zemtora::greet_handler(invocation);
    });

    auto context = runtime::create_context([&]() -> std::optional<runtime::AppContext> {
        if (fail_context) {
            runtime::report_fatal("the context was told to fail");
            return std::nullopt;
        }
        return zemtora::generate_context(e2e_assets::asset_table(),
                                         [&](runtime::ShellConfig& config) {
                                             auto& window = config.app.windows.front();
                                             window.url = runtime::WindowAddress::classify(url);
                                             window.label = label;
                                         });
    });
    std::move(builder).run(std::move(context));
}
