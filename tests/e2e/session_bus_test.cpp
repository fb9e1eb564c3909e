// The opener's reveal when the session bus stops answering after the program started: a real
// dbus-daemon of the test's own, stopped with SIGSTOP once the program has made its connection.
// The command still answers, within its bound, and the window goes on serving meanwhile.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SessionBus : public EndToEnd {
protected:
    SessionBus() {
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=" + address()},
            environment(), home() + "/dbus");
        for (int i = 0; i < 300 && !fs::exists(bus_path()); ++i)
            std::this_thread::sleep_for(20ms);
    }
    ~SessionBus() override {
        kill(daemon_->pid(), SIGCONT);
        kill(daemon_->pid(), SIGTERM);
        (void)daemon_->wait(10s);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    [[nodiscard]] std::string bus_path() const { return home() + "/bus"; }
    [[nodiscard]] std::string address() const { return "unix:path=" + bus_path(); }

    // Makes a script of the test's the default handler for folders; the folders it is asked to
    // open are listed in the file it returns.
    [[nodiscard]] std::string folder_handler() const {
        std::string revealed = home() + "/revealed.log";
        write(home() + "/show-folder.sh", "#!/bin/sh\necho \"$1\" >> " + revealed + "\n");
        fs::permissions(home() + "/show-folder.sh", fs::perms::owner_all);
        write(home() + "/data/applications/show-folder.desktop",
              "[Desktop Entry]\nType=Application\nName=Show folder\nMimeType=inode/directory;\n"
              "Exec=" +
                  home() + "/show-folder.sh %u\n");
        write(home() + "/config/mimeapps.list",
              "[Default Applications]\ninode/directory=show-folder.desktop\n");
        return revealed;
    }

    static void write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The folders the handler was asked to open, once they are `expected` (the handler runs on
    // its own after the command answered).
    static std::string opened_when(const std::string& log, const std::string& expected) {
        for (int i = 0; i < 200 && read(log) != expected; ++i)
            std::this_thread::sleep_for(50ms);
        return read(log);
    }

    std::unique_ptr<ChildProcess> daemon_;
    LoopbackServer server_{e2e::hosted_dir()};
};

TEST_F(SessionBus, ARevealAnswersWithinItsBoundOnceTheBusGoesSilent) {
    ASSERT_TRUE(fs::exists(bus_path())) << daemon_->stderr_text();
    const std::string revealed = folder_handler();
    const std::string file = home() + "/Documents/report.txt";
    write(file, "a file to show");
    auto env = environment();
    env["DBUS_SESSION_BUS_ADDRESS"] = address();
    ChildProcess app({e2e::test_app(), "--url",
                      "app://localhost/reveal.html?server=" + server_.origin() + "&path=" + file,
                      "--launcher", "system"},
                     env, home() + "/app");

    // The bus answers, but no file manager is on it: the folder opens at once.
    const auto first = server_.wait_report("revealed", 60s);
    ASSERT_TRUE(first) << app.stderr_text();
    EXPECT_EQ((*first)["answer"]["ok"], true) << first->dump();
    EXPECT_EQ((*first)["answer"]["value"], nullptr);
    const std::string folder = home() + "/Documents\n";
    EXPECT_EQ(opened_when(revealed, folder), folder);

    // The bus stops answering. The command still answers, the folder shown the other way, and
    // the command sent behind it is answered first.
    ASSERT_EQ(kill(daemon_->pid(), SIGSTOP), 0);
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);
    const auto asked = std::chrono::steady_clock::now();
    x11_.click(*window, {300, 200});
    const auto second = server_.wait_report("revealed", 60s);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    ASSERT_TRUE(second) << app.stderr_text();
    std::cout << "reveal on a silent bus answered after " << (*second)["answer"]["ms"]
              << " ms (the test waited " << waited.count() << " ms)\n";
    EXPECT_EQ((*second)["order"], json({"version", "reveal"})) << "the window waited";
    EXPECT_EQ((*second)["answer"]["ok"], true) << second->dump();
    EXPECT_EQ((*second)["answer"]["value"], nullptr);
    EXPECT_EQ(opened_when(revealed, folder + folder), folder + folder);

    kill(daemon_->pid(), SIGCONT);
    EXPECT_EQ(close_and_wait(x11_, *window, app), 0);
    EXPECT_EQ(app.stderr_text(), "");
}

}  // namespace
}  // namespace e2e
