// A test application built from the same runtime and shell as Zemtora: Zemtora's configuration,
// capability, icon and greet command, with test pages in its asset table. The test chooses the
// window's address and label, and launches are written to a log instead of opening anything.
//
//   e2e_test_app --url <address> [--label <label>] --launch-log <file> [--fail-context yes]
//                [--throw-on <command>]
//
// --throw-on makes the command handler throw when a page invokes that command: an exception
// nobody catches, thrown inside the toolkit's callback that delivered the message.
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "context.hpp"
#include "greet.hpp"
#include "runtime/app.hpp"
#include "runtime/fatal.hpp"
#include "runtime/opener.hpp"

namespace e2e_assets {
const runtime::AssetTable& asset_table();
}

namespace {

class RecordingLauncher final : public runtime::Launcher {
public:
    explicit RecordingLauncher(std::string path) : path_(std::move(path)) {}
    runtime::Status open(std::string_view target, const std::optional<std::string>& with) override {
        write("open " + std::string(target) + (with ? " with " + *with : ""));
        return runtime::ok_status();
    }
    runtime::Status reveal(std::span<const std::string> paths) override {
        for (const auto& path : paths) write("reveal " + path);
        return runtime::ok_status();
    }

private:
    void write(const std::string& line) const {
        std::ofstream log(path_, std::ios::app);
        log << line << "\n";
    }
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    std::string label = "main";
    std::string launch_log = "/dev/null";
    bool fail_context = false;
    std::string throw_on;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--url") url = argv[i + 1];
        if (flag == "--label") label = argv[i + 1];
        if (flag == "--launch-log") launch_log = argv[i + 1];
        if (flag == "--fail-context") fail_context = std::string_view(argv[i + 1]) == "yes";
        if (flag == "--throw-on") throw_on = argv[i + 1];
    }

    runtime::Builder builder;
    builder.plugin(runtime::opener::init({}, std::make_unique<RecordingLauncher>(launch_log)));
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
        return zemtora::generate_context(e2e_assets::asset_table(), [&](runtime::ShellConfig& config) {
            auto& window = config.app.windows.front();
            window.url = runtime::WindowAddress::classify(url);
            window.label = label;
        });
    });
    std::move(builder).run(std::move(context));
}
