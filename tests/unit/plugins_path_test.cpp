// The path plugin: POSIX path text rules, and base directories by name or number.
#include <gtest/gtest.h>

#include "plugin_harness.hpp"
#include "plugins/core/posix_path.hpp"

namespace {

using namespace plugin_test;
namespace posix_path = runtime::plugins::posix_path;

// Only normalize folds the path; the other three work on the text as written. For "/a//b/../c/."
// the folded form is "/a/c", yet dirname keeps "/a//b/../c" and basename is the last ".".
TEST(PosixPath, FoldsAndSplitsPathsAsPageScriptsKnowIt) {
    struct Case {
        std::string path, normalized, dirname, basename, extname;
    };
    // A trailing slash survives normalize but is skipped by dirname and basename. Leading ".."
    // parts stay on a relative path and vanish at the root, so "../../x" is unchanged and "/../x"
    // becomes "/x". A dot that starts a name begins no extension: ".profile" has none, while
    // "name." has ".".
    const Case cases[] = {
        {"", ".", ".", "", ""},
        {"/", "/", "/", "", ""},
        {"/a//b/../c/.", "/a/c", "/a//b/../c", ".", ""},
        {"a/b/", "a/b/", "a", "b", ""},
        {"../../x", "../../x", "../..", "x", ""},
        {"/../x", "/x", "/..", "x", ""},
        {"./", "./", ".", ".", ""},
        {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", ".gz"},
        {"/home/.profile", "/home/.profile", "/home", ".profile", ""},
        {"name.", "name.", ".", "name.", "."},
        {"a/..", ".", "a", "..", ""},
        {"//a", "/a", "//", "a", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posix_path::normalize(c.path), c.normalized) << c.path;
        EXPECT_EQ(posix_path::dirname(c.path), c.dirname) << c.path;
        EXPECT_EQ(posix_path::basename(c.path), c.basename) << c.path;
        EXPECT_EQ(posix_path::extname(c.path), c.extname) << c.path;
    }
    // The suffix is cut only when something is left before it.
    EXPECT_EQ(posix_path::basename("/a/b.html", ".html"), "b");
    EXPECT_EQ(posix_path::basename("/a/.html", ".html"), ".html")
        << "a suffix is never the whole name";
}

TEST(PosixPath, JoinsAndResolvesParts) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(posix_path::join(Parts{}), ".");
    EXPECT_EQ(posix_path::join(Parts{"", ""}), ".");
    // The parts are put together with slashes and then folded: "a/../b/c/" becomes "b/c/",
    // trailing slash included.
    EXPECT_EQ(posix_path::join(Parts{"a", "../b", "c/"}), "b/c/");
    EXPECT_EQ(posix_path::join(Parts{"/a", "/b"}), "/a/b")
        << "joining never restarts at an absolute part";
    // "a/../.." folds to "..", as the first ".." cancels "a" and the second has nothing left to
    // cancel.
    EXPECT_EQ(posix_path::join(Parts{"a", "../.."}), "..");

    // "/x" is absolute, so the working directory plays no part: "/x/y/../z" folds to "/x/z".
    EXPECT_EQ(posix_path::resolve(Parts{"/x", "y", "../z"}, "/cwd"), "/x/z");
    EXPECT_EQ(posix_path::resolve(Parts{"a", "/b", "c"}, "/cwd"), "/b/c")
        << "from the right until absolute";
    // Unlike join, resolve drops the trailing slash, both from a part and, in the next check, from
    // the working directory itself.
    EXPECT_EQ(posix_path::resolve(Parts{"a/"}, "/cwd"), "/cwd/a");
    EXPECT_EQ(posix_path::resolve(Parts{}, "/cwd/"), "/cwd");
    // One ".." removes "cwd" and the other two stop at the root.
    EXPECT_EQ(posix_path::resolve(Parts{"../../.."}, "/cwd"), "/");
}

class PathPlugin : public ::testing::Test {
protected:
    PathPlugin() {
        // Just three folders are known, and they are set before initialize. Other directories,
        // such as Home, have no path to answer with.
        core.platform.folders = {{runtime::Folder::AppData, "/data/org.example.demo"},
                                 {runtime::Folder::AppLog, "/data/org.example.demo/logs"},
                                 {runtime::Folder::Temp, "/tmp"}};
        core.initialize();
    }
    CorePlugins core;
};

TEST_F(PathPlugin, ResolvesBaseDirectoriesByNameOrNumber) {
    // A name matches in any letter case, and a number stands for the same directory: 14 and
    // "appdata" both give AppData's folder. A `path` is joined and folded, so "a/../b/" under
    // "/tmp" gives "/tmp/b/", and a null one counts as absent. Download and Home both lack a
    // folder here, yet each has its own error.
    const std::pair<json, Answer> cases[] = {
        {{{"directory", "AppData"}}, ok("/data/org.example.demo")},
        {{{"directory", "appdata"}}, ok("/data/org.example.demo")},
        {{{"directory", 14}}, ok("/data/org.example.demo")},
        {{{"directory", 17}, {"path", "today.log"}}, ok("/data/org.example.demo/logs/today.log")},
        {{{"directory", "Temp"}, {"path", "a/../b/"}}, ok("/tmp/b/")},
        {{{"directory", "Temp"}, {"path", nullptr}}, ok("/tmp")},
        {{{"directory", "Nowhere"}}, error("unknown base directory \"Nowhere\"")},
        {{{"directory", 99}}, error("unknown base directory 99")},
        {{{"directory", 14.5}},
         error("invalid args `directory` for command `plugin:path|resolve_directory`: invalid "
               "type: floating point "
               "`14.5`, expected a base directory name or number")},
        {{{"directory", "Download"}},
         error("base directory Download is not available on this platform")},
        {{{"directory", "Home"}}, error("base directory Home could not be found")},
        {{{"directory", "Temp"}, {"path", 3}},
         error("invalid args `path` for command `plugin:path|resolve_directory`: invalid type: "
               "integer `3`, expected a "
               "string")},
        {json::object(),
         error("invalid args `directory` for command `plugin:path|resolve_directory`: command "
               "plugin:path|resolve_directory missing required key directory")},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(core.call("path", "resolve_directory", args), expected) << args;
}

TEST_F(PathPlugin, TextCommandsCheckTheirArguments) {
    EXPECT_EQ(core.call("path", "join", json{{"paths", {"a", "b"}}}), ok("a/b"));
    // A lone string is not taken as a list of one.
    EXPECT_EQ(core.call("path", "join", json{{"paths", "a"}}),
              error("invalid args `paths` for command `plugin:path|join`: invalid type: string "
                    "\"a\", expected a "
                    "sequence of strings"));
    EXPECT_EQ(core.call("path", "is_absolute", json{{"path", "/x"}}), ok(true));
    EXPECT_EQ(core.call("path", "basename", json{{"path", "/a/b.txt"}, {"ext", ".txt"}}), ok("b"));
    // The path is required here, so null is an error, unlike the optional `path` of
    // resolve_directory.
    EXPECT_EQ(core.call("path", "extname", json{{"path", nullptr}}),
              error("invalid args `path` for command `plugin:path|extname`: invalid type: null, "
                    "expected a borrowed "
                    "string"));
}

}  // namespace
