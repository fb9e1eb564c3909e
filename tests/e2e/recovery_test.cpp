// A window that never stays dead: the failure page when the hosted app cannot be reached, recovery
// by itself, reloads after the page's process ends, a redirect to a local file, an untrusted
// certificate, and site permission prompts.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "build_paths.hpp"
#include "e2e_fixture.hpp"

namespace e2e {
namespace {

// The failure page's "Try again" button: a colour nothing else in these windows has.
constexpr std::uint32_t kTryAgainBlue = 0x0b66e4;

std::string failure_page_artefact(const std::string& name) {
    return name + ".png";
}

// The engine's page processes started by `parent`.
std::set<pid_t> web_processes(pid_t parent) {
    // Only direct children of `parent` can end up here, since the test is on the parent id and not
    // on the whole process tree. An unreadable /proc gives the same empty set as an app without
    // page processes.
    std::set<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        // Names that are not numbers, such as "self", parse to 0 and are skipped on the next line.
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0)
            continue;
        // A process may end between the directory read and this open. The text then stays empty,
        // no parenthesis is found and the entry is skipped.
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        // The process name may itself hold spaces or parentheses, so it runs from the first '(' to
        // the last ')'. In "812 (WebKitWebProces) S 790" these are at 4 and 20: the name is the 15
        // characters from 5, and the rest, from 22, starts with state S and parent 790.
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // Linux cuts this name to 15 characters, hence the missing last "s". A killed process
        // stays listed in state Z until its parent reaps it; counting it would make a dead page
        // process look alive.
        if (ppid == parent && name.starts_with("WebKitWebProces") && state != 'Z')
            found.insert(pid);
    }
    closedir(proc);
    return found;
}

// Fixture for tests that judge the app from outside: by the pixels of its window, by its processes
// and by what reaches the test's server.
class Recovery : public EndToEnd {
protected:
    // Waits until the window shows the failure page.
    bool shows_failure_page(unsigned long window, std::chrono::milliseconds timeout) {
        // The deadline is tested before each look, so a zero timeout returns false without looking
        // at the window.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            // A small match is not enough: the count must exceed 500, so a few stray pixels of the
            // same blue do not pass for the button.
            const auto patch = x11_.find_colour(window, kTryAgainBlue);
            if (patch && patch->count > 500)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Ends every page process of the app (the engine may keep more than the one on screen) and
    // waits until they are gone.
    static void kill_web_processes(pid_t app) {
        std::set<pid_t> victims;
        // A reload may not have started its process yet, so this retries for about 10 s (200
        // pauses of 50 ms). It stops at the first non-empty set; a process that starts later is
        // not among the victims.
        for (int i = 0; i < 200 && victims.empty(); ++i) {
            victims = web_processes(app);
            if (victims.empty())
                std::this_thread::sleep_for(50ms);
        }
        // A fatal assertion returns from this helper alone: the failure is recorded, and the
        // calling test goes on with its next statement.
        ASSERT_FALSE(victims.empty()) << "no page process found";
        for (const pid_t pid : victims)
            kill(pid, SIGKILL);
        // SIGKILL takes effect some time after the call returns. Only the old pids are looked for,
        // so a replacement started by a reload does not prolong the wait.
        for (int i = 0; i < 200; ++i) {
            bool alive = false;
            for (const pid_t pid : victims)
                alive = alive || web_processes(app).contains(pid);
            if (!alive)
                return;
            std::this_thread::sleep_for(50ms);
        }
    }
};

TEST_F(Recovery, ServiceDownAtStartShowsTheFailurePageAndTheAppLoadsByItselfWhenItComesBack) {
    // The port is picked before anything listens on it, because the app must first find it closed
    // and later find the server at the very same address.
    const int port = LoopbackServer::unused_port();
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/resilient.html";
    auto app = start_test_app(address);
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window) << app->stderr_text();
    ASSERT_TRUE(shows_failure_page(*window, 30s)) << "no failure page while the service is down";
    EXPECT_TRUE(
        x11_.screenshot(*window, artefact(failure_page_artefact("failure-page-unreachable"))));
    EXPECT_EQ(x11_.windows("Zemtora"), std::vector<unsigned long>{*window})
        << "the title stays the product's";

    // Taken before the server is constructed, so the printed figure includes the server's own
    // start.
    const auto back = std::chrono::steady_clock::now();
    LoopbackServer server(e2e::hosted_dir(), port);
    const auto ready = server.wait_report("ready", 75s);
    ASSERT_TRUE(ready) << "the app did not come back by itself";
    std::cout << "[ figure ] hosted app shown again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - back)
                     .count()
              << " ms after the service came back\n";
    EXPECT_EQ((*ready)["href"], address);
    // The page's report can arrive before the window is repainted, so the blue gets about 5 s to
    // vanish. Here even one matching spot counts as still showing, unlike in shows_failure_page.
    for (int i = 0; i < 50 && x11_.find_colour(*window, kTryAgainBlue); ++i)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(x11_.find_colour(*window, kTryAgainBlue)) << "the failure page is gone";
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

TEST_F(Recovery, KilledPageProcessReloadsWithItsStorageAndThreeQuickKillsShowTheFailurePage) {
    LoopbackServer server(e2e::hosted_dir());
    auto app = start_test_app(server.origin() + "/resilient.html");
    const auto first = server.wait_report("ready", 60s);
    ASSERT_TRUE(first) << app->stderr_text();
    // Nothing is stored on the first load, which proves that the "kept" seen after a crash was
    // written by an earlier load of this test.
    EXPECT_TRUE((*first)["stored"].is_null());
    const auto window = x11_.find_window("Zemtora", 10s);
    ASSERT_TRUE(window);

    // The first two crashes must each lead to a reload. Waiting for its report before the next
    // kill makes sure the new page has run.
    for (int crash = 1; crash <= 2; ++crash) {
        kill_web_processes(app->pid());
        const auto again = server.wait_report("ready", 30s);
        ASSERT_TRUE(again) << "no reload after crash " << crash;
        EXPECT_EQ((*again)["stored"], "kept")
            << "storage written before the crash is there after it";
    }
    kill_web_processes(app->pid());
    ASSERT_TRUE(shows_failure_page(*window, 30s))
        << "the third crash within a minute stops the reloading";
    EXPECT_TRUE(x11_.screenshot(*window, artefact(failure_page_artefact("failure-page-crashed"))));
    // A passing run spends the full 3 s here, as absence can only be shown by waiting.
    EXPECT_FALSE(server.wait_report("ready", 3s)) << "no reload by itself after a crash loop";

    // "Try again", clicked as a person does.
    const auto button = x11_.find_colour(*window, kTryAgainBlue);
    ASSERT_TRUE(button);
    x11_.click(*window, button->centre);
    const auto retried = server.wait_report("ready", 30s);
    ASSERT_TRUE(retried) << "Try again did not load the app" << app->stderr_text();
    EXPECT_EQ((*retried)["stored"], "kept");
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

// Each kill comes before the page has finished loading, so the load the failure page replaces is
// still under way: the third within a minute still ends on the failure page, which waits for the
// user. At the last kill the page is still loading (a picture of it never comes), or its reload
// has not committed (the server holds it).
TEST_F(Recovery, ThreeQuickKillsDuringLoadsShowTheFailurePageThatStays) {
    struct Case {
        const char* what;
        bool hold_reload;
    };
    const Case cases[] = {{"the page waits for its picture", false},
                          {"the page's reload waits for the server", true}};
    for (const Case& c : cases) {
        LoopbackServer server(e2e::hosted_dir());
        // The picture is requested but not answered, which keeps the page from finishing its load.
        server.hold("/never.png");
        auto app = start_test_app(server.origin() + "/still-loading.html");
        // Counts the requests for exactly this path so far, so a reload shows even when its page
        // cannot report anything.
        auto asked = [&server](const std::string& path) {
            const auto requested = server.requested();
            return std::count(requested.begin(), requested.end(), path);
        };
        // Waits until `path` has been asked for `times` times, or a moment longer than `timeout`.
        auto asked_times = [&](const std::string& path, long times,
                               std::chrono::milliseconds timeout) {
            const auto until = std::chrono::steady_clock::now() + timeout;
            while (asked(path) < times && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50ms);
            return asked(path) >= times;
        };
        // With hold_reload, kills 1 and 2 hit a page that has reported "loading" and asked for its
        // picture. The reload after kill 2 is held, so kill 3 waits for the third request for the
        // page instead: the start plus two reloads.
        for (int kill = 1; kill <= 3; ++kill) {
            if (kill == 3 && c.hold_reload) {
                ASSERT_TRUE(asked_times("/still-loading.html", 3, 30s)) << c.what;
            } else {
                ASSERT_TRUE(server.wait_report("loading", 60s))
                    << c.what << ": no load before kill " << kill << app->stderr_text();
                ASSERT_TRUE(asked_times("/never.png", kill, 10s))
                    << c.what << ": the page is not waiting for its picture";
            }
            // The hold must be in place before the second kill; set afterwards, it could come too
            // late for the reload that the kill sets off.
            if (kill == 2 && c.hold_reload)
                server.hold("/still-loading.html");
            kill_web_processes(app->pid());
        }
        const auto window = x11_.find_window("Zemtora", 10s);
        ASSERT_TRUE(window) << c.what;
        ASSERT_TRUE(shows_failure_page(*window, 30s))
            << c.what << ": the third crash within a minute stops the reloading";
        // The target is one more than the count at this moment, so the check fails on any new
        // request within 3 s.
        EXPECT_FALSE(asked_times("/still-loading.html", asked("/still-loading.html") + 1, 3s))
            << c.what << ": no load by itself after a crash loop";
        EXPECT_TRUE(shows_failure_page(*window, 1s)) << c.what << ": the failure page stays";
        EXPECT_EQ(close_and_wait(x11_, *window, *app), 0) << c.what;
    }
}

TEST_F(Recovery, RedirectAwayFromTheWebEndsOnTheFailurePage) {
    LoopbackServer server(e2e::hosted_dir());
    server.redirect("/jump", "file:///etc/hostname");
    server.redirect("/to-data", "data:text/html,<p>from a redirect</p>");
    server.redirect("/to-blank", "about:blank");
    // `first_report` is null where the start address itself redirects: no page of the app runs
    // then, so there is no report to wait for.
    struct Case {
        const char* what;
        std::string start;
        const char* first_report;
    };
    const Case cases[] = {
        {"a navigation of the app's page to a local file", server.origin() + "/hop.html", "hop"},
        {"the hosted address itself to a local file", server.origin() + "/jump", nullptr},
        {"a navigation of the app's page to data:", server.origin() + "/hop.html?to=/to-data",
         "hop"},
        {"the hosted address itself to data:", server.origin() + "/to-data", nullptr},
        {"a navigation of the app's page to about:blank",
         server.origin() + "/hop.html?to=/to-blank", "hop"},
        {"the hosted address itself to about:blank", server.origin() + "/to-blank", nullptr},
    };
    auto hops = [&server] {
        const auto requested = server.requested();
        return std::count(requested.begin(), requested.end(), "/hop.html");
    };
    for (const Case& c : cases) {
        // All cases share one server and its request list, so each case compares against the count
        // before its own start.
        const auto hops_before = hops();
        auto app = start_test_app(c.start);
        if (c.first_report != nullptr) {
            ASSERT_TRUE(server.wait_report(c.first_report, 60s)) << c.what;
        }
        const auto window = x11_.find_window("Zemtora", 30s);
        ASSERT_TRUE(window) << c.what;
        EXPECT_TRUE(shows_failure_page(*window, 30s)) << c.what;
        // The page that led there is not loaded again (it would only lead there again).
        EXPECT_LE(hops() - hops_before, 1) << c.what;
        // Unlike the crash tests, nothing was killed here, so the failure page must be backed by a
        // running page process.
        EXPECT_FALSE(web_processes(app->pid()).empty())
            << c.what << ": the failure page has a live process";
        EXPECT_TRUE(
            x11_.screenshot(*window, artefact(failure_page_artefact("failure-page-redirect"))));
        EXPECT_EQ(close_and_wait(x11_, *window, *app), 0) << c.what;
    }
}

TEST_F(Recovery, UntrustedCertificateShowsTheSecureConnectionPageNeverTheContent) {
    // An HTTPS stand-in of the hosted app with a self-signed certificate, serving the same page.
    const std::string folder = home() + "/tls";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(e2e::hosted_dir()) + "/resilient.html",
                               folder + "/resilient.html");
    // -nodes leaves the key without a passphrase, so the server below can start unattended.
    ChildProcess make_certificate(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
         folder + "/key.pem", "-out", folder + "/cert.pem", "-subj", "/CN=127.0.0.1", "-days", "1"},
        {}, folder + "/req");
    ASSERT_EQ(make_certificate.wait(60s), 0) << make_certificate.stderr_text();
    const int port = LoopbackServer::unused_port();
    // -WWW serves files relative to the working directory, hence the cd. With exec, openssl takes
    // the shell's place and pid, so the child process held here is the server itself.
    ChildProcess server({"/bin/sh", "-c",
                         "cd '" + folder + "' && exec openssl s_server -accept 127.0.0.1:" +
                             std::to_string(port) + " -cert cert.pem -key key.pem -WWW"},
                        {}, folder + "/server");
    // s_server prints ACCEPT once it is ready for connections. Starting the app earlier could
    // bring up the failure page for a refused connection instead of for the certificate.
    for (int i = 0; i < 100 && server.stdout_text().find("ACCEPT") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
    }

    auto app = start_test_app("https://127.0.0.1:" + std::to_string(port) + "/resilient.html");
    const auto window = x11_.find_window("Zemtora", 30s);
    ASSERT_TRUE(window) << app->stderr_text();
    EXPECT_TRUE(shows_failure_page(*window, 30s));
    EXPECT_TRUE(
        x11_.screenshot(*window, artefact(failure_page_artefact("failure-page-not-secure"))));
    // s_server writes a "FILE:" line to standard error when it sends a requested file, so its
    // absence shows that the app broke off before asking for the page.
    const std::string served = server.stderr_text();
    EXPECT_EQ(served.find("FILE:"), std::string::npos) << "the page's content was sent: " << served;
    EXPECT_EQ(close_and_wait(x11_, *window, *app), 0);
}

}  // namespace
}  // namespace e2e
