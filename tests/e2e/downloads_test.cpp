// Downloads a hosted page starts, in the real engine: the file chooser (answered with real key
// presses) decides where each goes; nothing lands outside the chosen folder, nothing of the user's
// is replaced without the chooser's confirmation, and a stopped download leaves nothing.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "download_server.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChooserTitle = "Save Download";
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

class Downloads : public EndToEnd {
protected:
    LoopbackServer pages_{E2E_HOSTED_DIR};
    DownloadServer files_;
    std::set<unsigned long> answered_;
    unsigned long last_answered_ = 0;
    [[nodiscard]] unsigned long last_answered() const { return last_answered_; }

    // The hosted page that starts `batches` of downloads: the first on load, one more per click.
    std::string page(const std::vector<std::string>& batches) {
        std::string url = pages_.origin() + "/downloads.html?server=" + files_.origin();
        for (const auto& batch : batches)
            url += "&d=" + batch;
        return url;
    }

    std::pair<std::unique_ptr<ChildProcess>, unsigned long> open(
        const std::vector<std::string>& batches) {
        auto app = start_test_app(page(batches));
        EXPECT_TRUE(pages_.wait_report("ready", 60s)) << app->stderr_text();
        const auto window = x11_.find_window("Zemtora", 10s);
        EXPECT_TRUE(window);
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
            throw std::runtime_error("no file chooser appeared after " +
                                     std::to_string(answered_.size()));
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

    // A top-level window that was not there before (the chooser's question whether to replace).
    std::optional<unsigned long> new_window(const std::vector<unsigned long>& before) {
        std::optional<unsigned long> found;
        wait_until(
            [&] {
                for (const unsigned long window : x11_.top_level_windows()) {
                    if (std::find(before.begin(), before.end(), window) == before.end())
                        found = window;
                }
                return found.has_value();
            },
            10s);
        return found;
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
    // answered no, then the chooser is cancelled.
    unsigned long dialog = chooser();
    auto before = x11_.top_level_windows();
    x11_.press_key("Return");
    auto question = new_window(before);
    ASSERT_TRUE(question) << "no question before replacing an existing file";
    x11_.focus(*question);
    x11_.press_key("Escape");
    ASSERT_TRUE(wait_until([&] { return x11_.top_level_windows().size() == before.size(); }, 10s));
    x11_.focus(dialog);
    x11_.press_key("Escape");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(
        wait_until([&] { return names_in(folder) == std::set<std::string>{"report.txt"}; }));
    EXPECT_EQ(read_file(folder / "report.txt"), "the user's own report");

    // Again, and this time replacing is confirmed: while the download runs, the user's file stays.
    x11_.click(window, {300, 400});
    dialog = chooser();
    before = x11_.top_level_windows();
    x11_.press_key("Return");
    question = new_window(before);
    ASSERT_TRUE(question);
    x11_.focus(*question);
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/two", 20s));
    ASSERT_TRUE(wait_until([&] { return names_in(folder).contains("report.txt.part"); }));
    EXPECT_EQ(read_file(folder / "report.txt"), "the user's own report");
    for (const auto& name : names_in(folder)) {
        // The engine writes through a temporary file of its own beside the reserved one.
        EXPECT_TRUE(name == "report.txt" || name.starts_with("report.txt.part") ||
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
    auto before = x11_.top_level_windows();
    x11_.press_key("Return");
    const auto question = new_window(before);
    ASSERT_TRUE(question);
    x11_.focus(*question);
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(files_.wait_held("/cancel", 20s));
    ASSERT_TRUE(wait_until([&] { return names_in(folder).contains("keep.bin.part"); }));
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
    ASSERT_TRUE(wait_until([&] { return names_in(folder).contains("closed.bin.part"); }));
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
    for (int i = 0; i < 4; ++i) {
        chooser();
        x11_.press_key("Escape");
        ASSERT_TRUE(chooser_closed()) << i;
    }
    ASSERT_TRUE(files_.wait_abandoned(12, 30s));

    // No question of the storm is left over: the next chooser is the next download's.
    x11_.click(window, {300, 400});
    chooser();
    x11_.press_key("Return");
    ASSERT_TRUE(chooser_closed());
    ASSERT_TRUE(wait_until([&] {
        return user_files() == std::set<std::string>{"Downloads/last.txt"};
    })) << ::testing::PrintToString(user_files());
    EXPECT_TRUE(close_and_wait(x11_, window, *app));
}

}  // namespace
}  // namespace e2e
