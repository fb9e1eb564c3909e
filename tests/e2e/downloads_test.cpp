// Downloads a hosted page starts, in the real engine: the file chooser (answered with real key
// presses) decides where each goes; nothing lands outside the chosen folder, nothing of the user's
// is replaced without the chooser's confirmation, and a stopped download leaves nothing.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "build_paths.hpp"
#include "download_server.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChooserTitle = "Save Download";
constexpr const char* kQuestionTitle = "Replace File";
constexpr std::uint32_t kPageBackground = 0xEEEEFF;  // downloads.html

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

std::string attachment(const std::string& name) {
    return "attachment; filename=\"" + name + "\"";
}

// A session bus that, once armed, takes connections and says nothing, as a file manager's bus
// does while it hangs. Before that it closes each connection at once, as if no bus ran (what
// the program's start meets).
class SilentBus {
public:
    explicit SilentBus(const std::string& path) : path_(path) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(listener_, 16) != 0)
            throw std::runtime_error("cannot listen on " + path);
        thread_ = std::thread([this] {
            std::vector<int> held;
            for (;;) {
                const int peer = accept(listener_, nullptr, nullptr);
                if (peer < 0)
                    break;
                if (armed_ && !released_) {
                    held.push_back(peer);
                    connected_ = true;
                } else {
                    close(peer);
                }
                if (released_) {
                    for (const int fd : held)
                        close(fd);
                    held.clear();
                }
            }
            for (const int fd : held)
                close(fd);
        });
    }
    ~SilentBus() {
        released_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    [[nodiscard]] std::string address() const { return "unix:path=" + path_; }
    [[nodiscard]] bool connected() const { return connected_; }
    void arm() { armed_ = true; }

private:
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> released_{false};
};

class Downloads : public EndToEnd {
protected:
    LoopbackServer pages_{e2e::hosted_dir()};
    DownloadServer files_;
    std::set<unsigned long> answered_;
    unsigned long last_answered_ = 0;
    ChildProcess* app_ = nullptr;  // the program open() started, for its reports
    [[nodiscard]] unsigned long last_answered() const { return last_answered_; }

    // The hosted page that starts `batches` of downloads: the first on load, one more per click.
    std::string page(const std::vector<std::string>& batches) {
        std::string url = pages_.origin() + "/downloads.html?server=" + files_.origin();
        for (const auto& batch : batches)
            url += "&d=" + batch;
        return url;
    }

    // Opens the page; the downloads it starts on load, with no click, wait for the user's Allow
    // on the bar, which `allow` gives.
    std::pair<std::unique_ptr<ChildProcess>, unsigned long> open(
        const std::vector<std::string>& batches, bool allow = true,
        const std::map<std::string, std::string>& extra = {}) {
        auto env = environment();
        for (const auto& [name, value] : extra)
            env[name] = value;
        auto app = std::make_unique<ChildProcess>(
            std::vector<std::string>{e2e::test_app(), "--url", page(batches), "--label", "main",
                                     "--launch-log", launch_log()},
            env, home_ + "/app");
        app_ = app.get();
        EXPECT_TRUE(pages_.wait_report("ready", 60s)) << app->stderr_text();
        const auto window = x11_.find_window("Zemtora", 10s);
        EXPECT_TRUE(window);
        if (window && allow && !batches.empty() && !batches.front().empty()) {
            EXPECT_TRUE(click_allow(*window));
        }
        return {std::move(app), window.value_or(0)};
    }

    // Waits for a chooser not answered before and gives it the keyboard.
    unsigned long chooser() {
        std::optional<unsigned long> found;
        wait_until(
            [&] {
                for (const unsigned long window : x11_.windows(kChooserTitle)) {
                    if (!answered_.contains(window))
                        found = window;
                }
                return found.has_value();
            },
            30s);
        if (!found)
            throw std::runtime_error(
                "no file chooser appeared after " + std::to_string(answered_.size()) +
                (app_ != nullptr ? "; the program said: " + app_->stderr_text() : std::string()));
        answered_.insert(*found);
        last_answered_ = *found;
        x11_.focus(*found);
        return *found;
    }

    // Waits for the last chooser to close.
    bool chooser_closed() {
        return wait_until(
            [&] {
                const auto open = x11_.windows(kChooserTitle);
                return std::none_of(open.begin(), open.end(),
                                    [&](unsigned long w) { return w == last_answered(); });
            },
            10s);
    }

    // The question whether to replace an existing file, once it is shown.
    std::optional<unsigned long> replace_question() {
        return x11_.find_window(kQuestionTitle, 10s);
    }

    // Saves the window's picture once it has stopped changing (a bar's text, a closed dialog's
    // area being painted again).
    void settled_screenshot(unsigned long window, const std::string& name) {
        const std::string path = artefact(name);
        std::string previous;
        wait_until(
            [&] {
                x11_.screenshot(window, path);
                std::string now = read_file(path);
                const bool same = now == previous;
                previous = std::move(now);
                if (!same)
                    std::this_thread::sleep_for(150ms);
                return same;
            },
            10s);
    }

    // Clicks the button at the right end of the download bar (Cancel while it runs), once the
    // bar is drawn there: until then, the place shows the page, whose click would start more.
    bool click_bar_button(unsigned long window) {
        const Point at{x11_.size(window).width - 40, 20};
        if (!wait_until([&] { return x11_.pixel(window, at) != kPageBackground; }, 20s))
            return false;
        x11_.move_pointer(window, at);
        x11_.click(window, at);
        return true;
    }

    // Waits for a bar above the page: the page painted below it, and something else where the
    // bar's buttons go. Before its first paint the window shows neither.
    bool bar_shown(unsigned long window) {
        const Point button{x11_.size(window).width - 95, 20};
        return wait_until(
            [&] {
                return x11_.pixel(window, {300, 400}) == kPageBackground &&
                       x11_.pixel(window, button) != kPageBackground;
            },
            20s);
    }

    // Saves the download the open chooser asks about under its suggested name, and waits for
    // `file` to hold `text`.
    void save_as_suggested(const fs::path& file, const std::string& text) {
        chooser();
        x11_.press_key("Return");
        ASSERT_TRUE(chooser_closed());
        ASSERT_TRUE(wait_until([&] { return read_file(file) == text; }));
    }

    // Presses the bar's "Show" once the bar is drawn.
    void press_show(unsigned long window) {
        ASSERT_TRUE(bar_shown(window));
        x11_.click(window, {x11_.size(window).width - 95, 20});
    }

    // Clicks "Allow" on the bar that says the page's downloads were held or blocked, once it is
    // drawn.
    bool click_allow(unsigned long window) {
        const Point at{x11_.size(window).width - 95, 20};
        if (!bar_shown(window))
            return false;
        x11_.move_pointer(window, at);
        x11_.click(window, at);
        return true;
    }

    // Makes a script of the test's the default handler for folders; the folders it is asked to
    // open are listed in the file it names, and the session bus address it was given in
    // `handler_bus()`.
    std::string folder_handler() {
        std::string revealed = home_ + "/revealed.log";
        std::string script = "#!/bin/sh\necho \"$DBUS_SESSION_BUS_ADDRESS\" >> " +
                             handler_bus_log() + "\necho \"$1\" >> " + revealed + "\n";
        for (const char* name : kOwnVariables) {
            script += "echo \"" + std::string(name) + "=${" + name + "-unset}\" >> " +
                      handler_environment_log() + "\n";
        }
        write_file(home_ + "/show-folder.sh", script);
        fs::permissions(home_ + "/show-folder.sh", fs::perms::owner_all);
        write_file(home_ + "/data/applications/show-folder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Show folder\nMimeType=inode/"
                   "directory;\nExec=" +
                       home_ + "/show-folder.sh %u\n");
        write_file(home_ + "/config/mimeapps.list",
                   "[Default Applications]\ninode/directory=show-folder.desktop\n");
        return revealed;
    }
    [[nodiscard]] std::string handler_bus_log() const { return home_ + "/handler-bus.log"; }
    // The variables the program may set for itself and its engine (or, the GL driver list, for
    // a moment at its start), as the handler found them.
    static constexpr const char* kOwnVariables[] = {"DBUS_SESSION_BUS_ADDRESS", "GDK_GL",
                                                    "WEBKIT_DISABLE_COMPOSITING_MODE",
                                                    "__EGL_VENDOR_LIBRARY_FILENAMES", "LD_PRELOAD"};
    [[nodiscard]] std::string handler_environment_log() const {
        return home_ + "/handler-environment.log";
    }

    // Every file under the scratch home outside the program's own profile folders.
    std::set<std::string> user_files() {
        std::set<std::string> found;
        for (auto it = fs::recursive_directory_iterator(home_);
             it != fs::recursive_directory_iterator(); ++it) {
            const std::string relative = fs::relative(it->path(), home_).string();
            const std::string top = relative.substr(0, relative.find('/'));
            if (top == "data" || top == "cache" || top == "runtime" || top == "app" ||
                top == "config" || top == ".cache" || top == ".local" || top == "app.out" ||
                top == "app.err" || top == "launches.log") {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory())
                found.insert(relative);
        }
        return found;
    }
};

TEST_F(Downloads, AnExistingFileIsReplacedOnlyAfterConfirmingAndOnlyWhenTheDownloadCompletes) {
    // A configured downloads folder is where the chooser starts.
    write_file(home_ + "/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    const fs::path folder = home_ + "/Fetched";
    write_file(folder / "report.txt", "the user's own report");
    const std::string fresh(200000, 'n');
    files_.add("/one", {attachment("report.txt"), fresh, true, false});
    files_.add("/two", {attachment("report.txt"), fresh, true, false});

    auto [app, window] = open({"/one", "/two"});
    ASSERT_NE(window, 0UL);

    // The chooser proposes report.txt in that folder; the question whether to replace is
    // answered no, then the chooser that comes again is cancelled.
    chooser();
    x11_.press_key("Return");
    auto question = replace_question();
    ASSERT_TRUE(question) << "no question before replacing an existing file";
    x11_.focus(*question);
    x11_.press_key("Escape");
    // Not replacing brings the chooser back for the same download.
    chooser();
    x11_.press_key("Escape");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(
        wait_until([&] { return names_in(folder) == std::set<std::string>{"report.txt"}; }));
    EXPECT_EQ(read_file(folder / "report.txt"), "the user's own report");

    // Again, and this time replacing is confirmed: while the download runs, the user's file stays.
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    question = replace_question();
    ASSERT_TRUE(question);
    x11_.focus(*question);
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/two", 20s));
    ASSERT_TRUE(wait_until([&] { return names_in(folder).contains(".report.txt.part"); }));
    EXPECT_EQ(read_file(folder / "report.txt"), "the user's own report");
    for (const auto& name : names_in(folder)) {
        // The engine writes through a temporary file of its own beside the reserved one.
        EXPECT_TRUE(name == "report.txt" || name.starts_with(".report.txt.part") ||
                    name.starts_with(".goutputstream-"))
            << name;
    }
    settled_screenshot(window, "download-bar-running.png");

    files_.release("/two");
    ASSERT_TRUE(wait_until([&] { return read_file(folder / "report.txt") == fresh; }))
        << app->stderr_text();
    EXPECT_EQ(names_in(folder), std::set<std::string>{"report.txt"});
    settled_screenshot(window, "download-bar-saved.png");

    // "Show" hands the saved file to the system's file manager; with no session bus here, the
    // launcher opens its folder with the default handler for folders, a script of the test's.
    const std::string revealed = home_ + "/revealed.log";
    write_file(home_ + "/show-folder.sh", "#!/bin/sh\necho \"$1\" >> " + revealed + "\n");
    fs::permissions(home_ + "/show-folder.sh", fs::perms::owner_all);
    write_file(
        home_ + "/data/applications/show-folder.desktop",
        "[Desktop Entry]\nType=Application\nName=Show folder\nMimeType=inode/directory;\nExec=" +
            home_ + "/show-folder.sh %u\n");
    write_file(home_ + "/config/mimeapps.list",
               "[Default Applications]\ninode/directory=show-folder.desktop\n");
    x11_.click(window, {x11_.size(window).width - 95, 20});
    ASSERT_TRUE(wait_until([&] { return !read_file(revealed).empty(); })) << app->stderr_text();
    EXPECT_EQ(read_file(revealed), folder.string() + "\n");
    EXPECT_EQ(user_files(),
              (std::set<std::string>{"Fetched/report.txt", "revealed.log", "show-folder.sh"}));
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
}

TEST_F(Downloads, HostileNamesLandAsPlainNamesInANewDownloadsFolder) {
    // No user-dirs.dirs: the chooser starts in ~/Downloads, made for it, never in the home folder.
    struct Case {
        const char* what;
        std::string disposition;
        std::string saved;
    };
    const std::string long_stem(296, 'a');
    const Case cases[] = {
        {"parent folder", attachment("../x"), "x"},
        {"absolute path", attachment("/abs"), "abs"},
        {"hidden file", attachment(".bashrc"), "bashrc"},
        {"escaped separators", attachment("%2F..%2Fescape"), "escape"},
        {"escaped separators, extended form", "attachment; filename*=UTF-8''%2F..%2F..%2Fstar",
         "star"},
        {"backslashes", "attachment; filename=\"..\\..\\evil.txt\"", "evil.txt"},
        {"bare backslashes", "attachment; filename=..\\..\\raw.txt", "raw.txt"},
        {"300 characters", attachment(long_stem + ".pdf"), std::string(196, 'a') + ".pdf"},
    };
    std::vector<std::string> batches;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files_.add("/f" + std::to_string(i),
                   {cases[i].disposition, "body " + std::to_string(i), false, false});
        batches.push_back("/f" + std::to_string(i));
    }
    files_.add("/typed", {attachment("proposed.txt"), "typed", false, false});
    batches.push_back("/typed");

    auto [app, window] = open(batches);
    ASSERT_NE(window, 0UL);
    const fs::path folder = home_ + "/Downloads";
    std::set<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (i > 0)
            x11_.click(window, {300, 400});
        chooser();
        x11_.press_key("Return");  // the proposed folder and name
        ASSERT_TRUE(chooser_closed()) << c.what;
        expected.insert("Downloads/" + c.saved);
        const bool landed = wait_until([&] { return user_files() == expected; });
        ASSERT_TRUE(landed) << c.what << ": " << ::testing::PrintToString(user_files());
        EXPECT_EQ(read_file(folder / c.saved), "body " + std::to_string(i)) << c.what;
    }

    // The user types another folder and name: the file goes there and nowhere else.
    fs::create_directories(home_ + "/Elsewhere");
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("a", kCtrl);
    x11_.type_text(home_ + "/Elsewhere/typed.txt");
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    expected.insert("Elsewhere/typed.txt");
    ASSERT_TRUE(wait_until([&] { return user_files() == expected; }))
        << ::testing::PrintToString(user_files());
    EXPECT_EQ(read_file(home_ + "/Elsewhere/typed.txt"), "typed");

    EXPECT_TRUE(close_and_wait(x11_, window, *app));
    EXPECT_EQ(user_files(), expected) << "nothing outside the chosen folders";
}

TEST_F(Downloads, TwoDownloadsOfOneNameKeepBothFiles) {
    files_.add("/a", {attachment("report.txt"), std::string(100000, 'a'), true, false});
    files_.add("/b", {attachment("report.txt"), std::string(100000, 'b'), true, false});
    auto [app, window] = open({"/a,/b"});
    ASSERT_NE(window, 0UL);

    // Both choosers propose the same name; neither file exists yet, so neither asks.
    for (int i = 0; i < 2; ++i) {
        chooser();
        x11_.press_key("Return");
        ASSERT_TRUE(chooser_closed());
    }
    ASSERT_TRUE(files_.wait_held("/a", 20s));
    ASSERT_TRUE(files_.wait_held("/b", 20s));
    files_.release("/a");
    files_.release("/b");

    const fs::path folder = home_ + "/Downloads";
    ASSERT_TRUE(wait_until([&] {
        return user_files() ==
               std::set<std::string>{"Downloads/report.txt", "Downloads/report (1).txt"};
    })) << ::testing::PrintToString(user_files());
    std::set<std::string> bodies = {read_file(folder / "report.txt"),
                                    read_file(folder / "report (1).txt")};
    EXPECT_EQ(bodies, (std::set<std::string>{std::string(100000, 'a'), std::string(100000, 'b')}));
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
}

TEST_F(Downloads, CancelledFailedAndAbandonedDownloadsLeaveNothing) {
    const fs::path folder = home_ + "/Downloads";
    write_file(folder / "keep.bin", "the user's file");
    files_.add("/cancel", {attachment("keep.bin"), std::string(300000, 'c'), true, false});
    files_.add("/broken", {attachment("broken.bin"), std::string(300000, 'b'), false, true});
    files_.add("/closed", {attachment("closed.bin"), std::string(300000, 'w'), true, false});
    auto [app, window] = open({"/cancel", "/broken", "/closed"});
    ASSERT_NE(window, 0UL);

    // Cancel on the bar, while replacing the user's file had been confirmed: the file stays.
    chooser();
    x11_.press_key("Return");
    const auto question = replace_question();
    ASSERT_TRUE(question);
    x11_.focus(*question);
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/cancel", 20s));
    ASSERT_TRUE(wait_until([&] { return names_in(folder).contains(".keep.bin.part"); }));
    ASSERT_TRUE(click_bar_button(window));
    // Under load the first click can come before GTK takes the pointer's arrival over the newly
    // shown button; the button is pressed again while the bar is still there.
    for (int i = 0; i < 5 && !files_.wait_abandoned(1, 4s); ++i) {
        ASSERT_TRUE(click_bar_button(window));
    }
    ASSERT_TRUE(files_.wait_abandoned(1, 10s));
    ASSERT_TRUE(wait_until([&] { return names_in(folder) == std::set<std::string>{"keep.bin"}; }))
        << ::testing::PrintToString(names_in(folder));
    EXPECT_EQ(read_file(folder / "keep.bin"), "the user's file");

    // The connection breaks off half-way: the bar says so, nothing stays.
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/broken", 20s));
    settled_screenshot(window, "download-bar-failed.png");
    ASSERT_TRUE(wait_until([&] { return names_in(folder) == std::set<std::string>{"keep.bin"}; }))
        << ::testing::PrintToString(names_in(folder));

    // The window closes while a download runs: the program ends and nothing stays.
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/closed", 20s));
    ASSERT_TRUE(wait_until([&] { return names_in(folder).contains(".closed.bin.part"); }));
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
    EXPECT_EQ(user_files(), std::set<std::string>{"Downloads/keep.bin"});
    EXPECT_EQ(read_file(folder / "keep.bin"), "the user's file");
}

TEST_F(Downloads, APageCannotQueueMoreThanAHandfulOfQuestions) {
    std::string storm;
    for (int i = 0; i < 12; ++i) {
        const std::string path = "/q" + std::to_string(i);
        files_.add(path, {attachment("q" + std::to_string(i) + ".txt"), std::string(100000, 'q'),
                          true, false});
        storm += (i == 0 ? "" : ",") + path;
    }
    files_.add("/last", {attachment("last.txt"), "after the storm", false, false});
    auto [app, window] = open({storm, "/last"});
    ASSERT_NE(window, 0UL);

    // Four wait for the chooser; the engine drops the other eight at once, nothing written.
    ASSERT_TRUE(x11_.find_window(kChooserTitle, 30s));
    ASSERT_TRUE(files_.wait_abandoned(8, 30s));
    // Two cancels in a row: the two still waiting are dropped unasked.
    for (int i = 0; i < 2; ++i) {
        chooser();
        x11_.press_key("Escape");
        ASSERT_TRUE(chooser_closed()) << i;
    }
    ASSERT_TRUE(files_.wait_abandoned(12, 30s));
    EXPECT_TRUE(x11_.windows(kChooserTitle).empty());

    // The user allows the page again on its bar; no question of the storm is left over: the next
    // chooser is the next download's.
    ASSERT_TRUE(click_allow(window));
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(wait_until([&] {
        return user_files() == std::set<std::string>{"Downloads/last.txt"};
    })) << ::testing::PrintToString(user_files());
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
}

TEST_F(Downloads, ADownloadThePageStartsOnItsOwnWaitsForAllowAndAClickedOneAsksAtOnce) {
    files_.add("/own", {attachment("own.txt"), "started on load", false, false});
    files_.add("/clicked", {attachment("clicked.txt"), "started by a click", false, false});
    auto [app, window] = open({"/own", "/clicked"}, false);
    ASSERT_NE(window, 0UL);

    // The download the page started on load is held: its bar shows, no chooser.
    ASSERT_TRUE(bar_shown(window));
    EXPECT_TRUE(x11_.windows(kChooserTitle).empty()) << "a chooser for a download nobody asked for";
    settled_screenshot(window, "download-bar-held.png");

    // A click in the page starts the next one, which asks where to save at once.
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(wait_until([&] {
        return user_files() == std::set<std::string>{"Downloads/clicked.txt"};
    })) << ::testing::PrintToString(user_files());

    // Allowed on the bar, the held one asks too.
    ASSERT_TRUE(click_allow(window));
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(wait_until([&] {
        return user_files() == std::set<std::string>{"Downloads/clicked.txt", "Downloads/own.txt"};
    })) << ::testing::PrintToString(user_files());
    EXPECT_EQ(read_file(fs::path(home_) / "Downloads/own.txt"), "started on load");
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
}

TEST_F(Downloads, ShowDoesNotHoldTheWindowWhileTheFileManagerHangs) {
    const fs::path folder = home_ + "/Downloads";
    files_.add("/one", {attachment("one.txt"), "one", false, false});
    files_.add("/two", {attachment("two.txt"), "two", false, false});
    SilentBus bus(home_ + "/bus");
    // Where the bus fails in the end, the folder is opened with the default handler for folders.
    const std::string revealed = folder_handler();

    auto [app, window] =
        open({"/one", "/two"}, true, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_NE(window, 0UL);
    ASSERT_NO_FATAL_FAILURE(save_as_suggested(folder / "one.txt", "one"));

    // "Show" reaches the bus, which does not answer; meanwhile the window still serves the user:
    // a click starts the next download and its chooser opens.
    ASSERT_TRUE(bar_shown(window));
    bus.arm();
    ASSERT_NO_FATAL_FAILURE(press_show(window));
    ASSERT_TRUE(wait_until([&] { return bus.connected(); })) << app->stderr_text();
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Escape");
    ASSERT_TRUE(chooser_closed());

    // The bus never answers: once its bound has passed, the folder is shown the other way.
    ASSERT_TRUE(wait_until([&] { return !read_file(revealed).empty(); })) << app->stderr_text();
    EXPECT_EQ(read_file(revealed), folder.string() + "\n");
    EXPECT_EQ(close_and_wait(x11_, window, *app), 0);
}

// A session bus that takes connections and never answers from the start: the program still
// shows its page, and "Show" opens the folder at once, with the program that opens it given the
// session's bus address as it was.
TEST_F(Downloads, ASilentSessionBusHoldsNeitherTheStartNorShow) {
    const fs::path folder = home_ + "/Downloads";
    files_.add("/one", {attachment("one.txt"), "one", false, false});
    SilentBus bus(home_ + "/bus");
    bus.arm();
    const std::string revealed = folder_handler();

    auto [app, window] = open({"/one"}, true, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    ASSERT_NE(window, 0UL) << app->stderr_text();
    EXPECT_TRUE(bus.connected()) << "the start never went to the bus";
    ASSERT_NO_FATAL_FAILURE(save_as_suggested(folder / "one.txt", "one"));
    ASSERT_NO_FATAL_FAILURE(press_show(window));
    ASSERT_TRUE(wait_until([&] { return !read_file(revealed).empty(); })) << app->stderr_text();
    EXPECT_EQ(read_file(revealed), folder.string() + "\n");
    EXPECT_EQ(read_file(handler_bus_log()), bus.address() + "\n");
    EXPECT_EQ(close_and_wait(x11_, window, *app), 0);
    EXPECT_EQ(app->stderr_text(), "");
}

// With no session bus at all, "Show" opens the folder with the default handler at once, and that
// program gets the environment as it was: none of what the program set for itself and its engine,
// and what the user had where the program put its own first (the preload list, here set and empty).
TEST_F(Downloads, ShowWithoutASessionBusStartsTheFolderHandlerWithTheEnvironmentAsItWas) {
    auto env = environment();
    if (env.count("DBUS_SESSION_BUS_ADDRESS") != 0 || std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "this machine names a session bus";
    env["LD_PRELOAD"] = "";
    const fs::path folder = home_ + "/Downloads";
    files_.add("/one", {attachment("one.txt"), "one", false, false});
    const std::string revealed = folder_handler();

    auto [app, window] = open({"/one"}, true, {{"LD_PRELOAD", ""}});
    ASSERT_NE(window, 0UL) << app->stderr_text();
    ASSERT_NO_FATAL_FAILURE(save_as_suggested(folder / "one.txt", "one"));
    ASSERT_NO_FATAL_FAILURE(press_show(window));
    ASSERT_TRUE(wait_until([&] { return !read_file(revealed).empty(); })) << app->stderr_text();

    std::string expected;
    for (const char* name : kOwnVariables) {
        const auto given = env.find(name);
        const char* inherited = std::getenv(name);
        expected += std::string(name) + "=" +
                    (given != env.end() ? given->second
                     : inherited        ? inherited
                                        : "unset") +
                    "\n";
    }
    EXPECT_EQ(read_file(handler_environment_log()), expected);
    EXPECT_EQ(close_and_wait(x11_, window, *app), 0);
    EXPECT_EQ(app->stderr_text(), "");
}

TEST_F(Downloads, APageThatDownloadsOnATimerCannotHoldTheWindow) {
    files_.add("/tick", {attachment("tick.txt"), "tick", false, false});
    auto app = start_test_app(page({}) + "&tick=/tick&every=500");
    ASSERT_TRUE(pages_.wait_report("ready", 60s)) << app->stderr_text();
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);

    // The ticks wait for the user; once allowed, they ask. Two choosers cancelled in a row, and
    // the page gets no third while it keeps trying.
    ASSERT_TRUE(click_allow(*window));
    for (int i = 0; i < 2; ++i) {
        chooser();
        x11_.press_key("Escape");
        ASSERT_TRUE(chooser_closed()) << i;
    }
    const int refused_from = files_.requests("/tick");
    ASSERT_TRUE(wait_until([&] { return files_.requests("/tick") >= refused_from + 4; }));
    EXPECT_TRUE(x11_.windows(kChooserTitle).empty()) << "a chooser came after two cancels";
    settled_screenshot(*window, "download-bar-blocked.png");

    // Allowed again, the page's next download asks; the window closes at the first request even
    // with that chooser open, and the process ends.
    ASSERT_TRUE(click_allow(*window));
    chooser();
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0) << app->stderr_text();
    EXPECT_EQ(user_files(), std::set<std::string>{});
}

TEST_F(Downloads, OnlyTheConfirmedFileIsReplacedAndTheTemporaryNameIsNeverOffered) {
    const fs::path folder = home_ + "/Downloads";
    write_file(folder / "keep.txt", "the file the user agreed to replace");
    files_.add("/keep", {attachment("keep.txt"), std::string(100000, 'k'), true, false});
    files_.add("/first", {attachment("twice.txt"), std::string(100000, '1'), true, false});
    files_.add("/second", {attachment("twice.txt"), std::string(100000, '2'), true, false});
    auto [app, window] = open({"/keep", "/first", "/second"});
    ASSERT_NE(window, 0UL);

    // Replacing keep.txt is confirmed; while the download runs, the user puts another file there.
    chooser();
    x11_.press_key("Return");
    const auto question = replace_question();
    ASSERT_TRUE(question);
    x11_.focus(*question);
    x11_.press_key("Return");
    ASSERT_TRUE(wait_until([&] {
        const auto open = x11_.top_level_windows();
        return std::find(open.begin(), open.end(), *question) == open.end();
    }));
    ASSERT_TRUE(files_.wait_held("/keep", 20s));
    fs::remove(folder / "keep.txt");
    write_file(folder / "keep.txt", "a newer file, never confirmed");

    // A second download of one name while the first is held half-sent: its chooser proposes the
    // plain name again, never the first one's temporary file.
    settled_screenshot(window, "download-replace-confirmed.png");
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/first", 20s));
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/second", 20s));
    // And twice.txt appears after both choosers closed: no one confirmed replacing it.
    write_file(folder / "twice.txt", "the user's own twice");

    for (const char* path : {"/keep", "/first", "/second"})
        files_.release(path);
    const std::set<std::string> expected = {"Downloads/keep.txt", "Downloads/keep (1).txt",
                                            "Downloads/twice.txt", "Downloads/twice (1).txt",
                                            "Downloads/twice (2).txt"};
    ASSERT_TRUE(wait_until([&] { return user_files() == expected; }))
        << ::testing::PrintToString(user_files());
    EXPECT_EQ(read_file(folder / "keep.txt"), "a newer file, never confirmed");
    EXPECT_EQ(read_file(folder / "keep (1).txt"), std::string(100000, 'k'));
    EXPECT_EQ(read_file(folder / "twice.txt"), "the user's own twice");
    EXPECT_EQ((std::set<std::string>{read_file(folder / "twice (1).txt"),
                                     read_file(folder / "twice (2).txt")}),
              (std::set<std::string>{std::string(100000, '1'), std::string(100000, '2')}));
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
    EXPECT_EQ(app->stderr_text().find("dconf"), std::string::npos)
        << "settings warnings without a session bus: " << app->stderr_text();
}

TEST_F(Downloads, WhatAKilledProcessLeftIsRemovedAtTheNextStartAndNothingElse) {
    const fs::path folder = home_ + "/Downloads";
    files_.add("/a", {attachment("a.txt"), std::string(100000, 'a'), true, false});
    files_.add("/b", {attachment("b.txt"), std::string(100000, 'b'), true, false});
    {
        auto [app, window] = open({"/a,/b"});
        ASSERT_NE(window, 0UL);
        for (int i = 0; i < 2; ++i) {
            chooser();
            x11_.press_key("Return");
            ASSERT_TRUE(chooser_closed());
        }
        ASSERT_TRUE(files_.wait_held("/a", 20s));
        ASSERT_TRUE(files_.wait_held("/b", 20s));
        ASSERT_TRUE(wait_until([&] {
            return names_in(folder).contains(".a.txt.part") &&
                   names_in(folder).contains(".b.txt.part");
        }));
        kill(app->pid(), SIGKILL);
        ASSERT_EQ(app->wait(10s), 128 + SIGKILL);
    }
    // b's leftover is gone and the user has a file of that very name; and one of the same kind
    // of name that the program never made.
    fs::remove(folder / ".b.txt.part");
    write_file(folder / ".b.txt.part", "the user's b");
    write_file(folder / ".c.txt.part", "the user's c");

    files_.add("/none", {attachment("none.txt"), "x", false, false});
    auto [app, window] = open({});
    ASSERT_NE(window, 0UL);
    const auto names = names_in(folder);
    EXPECT_FALSE(names.contains(".a.txt.part")) << ::testing::PrintToString(names);
    EXPECT_FALSE(names.contains(".a.txt.part.wkdownload")) << ::testing::PrintToString(names);
    EXPECT_EQ(read_file(folder / ".b.txt.part"), "the user's b");
    EXPECT_EQ(read_file(folder / ".c.txt.part"), "the user's c");
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
}

}  // namespace
}  // namespace e2e
