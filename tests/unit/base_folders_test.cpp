// The base-directory rules: which values are taken, which are ignored, and the defaults.
#include "runtime/base_folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using runtime::BaseFolder;

// One set of variables and the folder it must lead to; an expected nullopt means that there is no
// usable folder at all.
struct Case {
    BaseFolder which;
    // The transparent std::less<> lets find() take a string_view without building a std::string
    // from it.
    std::map<std::string, std::string, std::less<>> environment;
    std::optional<std::string> expected;
};

TEST(BaseFolders, RelativeOrEmptyValuesAreIgnoredForTheDefault) {
    const std::string home = "/home/ada";
    // A value counts only if it starts with "/". "./data" and "~/.config" are therefore both
    // relative, and the "~" is not expanded. The default is joined to HOME with a single "/", even
    // when HOME already ends in one. The runtime folder has no default, so without a usable value
    // it gives nullopt even when HOME is good.
    const std::vector<Case> cases = {
        {BaseFolder::Data, {{"HOME", home}, {"XDG_DATA_HOME", "/srv/data"}}, "/srv/data"},
        {BaseFolder::Data,
         {{"HOME", home}, {"XDG_DATA_HOME", "relative-data"}},
         "/home/ada/.local/share"},
        {BaseFolder::Data, {{"HOME", home}, {"XDG_DATA_HOME", "./data"}}, "/home/ada/.local/share"},
        {BaseFolder::Data, {{"HOME", home}, {"XDG_DATA_HOME", ""}}, "/home/ada/.local/share"},
        {BaseFolder::Data, {{"HOME", home}}, "/home/ada/.local/share"},
        {BaseFolder::Cache,
         {{"HOME", home}, {"XDG_CACHE_HOME", "/var/cache/ada"}},
         "/var/cache/ada"},
        {BaseFolder::Cache,
         {{"HOME", home}, {"XDG_CACHE_HOME", "relative-cache"}},
         "/home/ada/.cache"},
        {BaseFolder::Config,
         {{"HOME", home}, {"XDG_CONFIG_HOME", "~/.config"}},
         "/home/ada/.config"},
        {BaseFolder::Config, {{"HOME", "/home/ada/"}}, "/home/ada/.config"},
        {BaseFolder::State,
         {{"HOME", home}, {"XDG_STATE_HOME", "state"}},
         "/home/ada/.local/state"},
        {BaseFolder::Runtime,
         {{"HOME", home}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         "/run/user/1000"},
        {BaseFolder::Runtime, {{"HOME", home}, {"XDG_RUNTIME_DIR", "run"}}, std::nullopt},
        {BaseFolder::Runtime, {{"HOME", home}}, std::nullopt},
        // With no usable home there is no default either.
        {BaseFolder::Data, {{"HOME", "relative-home"}, {"XDG_DATA_HOME", "data"}}, std::nullopt},
        {BaseFolder::Cache, {}, std::nullopt},
    };
    for (const Case& test : cases) {
        // The lookup is passed in as a function, so the cases do not depend on the environment of
        // the test process. An unset variable reads as nullopt and an empty one as "", and both
        // have to lead to the default.
        const auto read = [&](std::string_view name) -> std::optional<std::string> {
            const auto found = test.environment.find(name);
            if (found == test.environment.end())
                return std::nullopt;
            return found->second;
        };
        std::string shown;
        for (const auto& [name, value] : test.environment)
            shown += name + "=" + value + " ";
        EXPECT_EQ(runtime::base_folder(test.which, read), test.expected) << shown;
    }
}

TEST(BaseFolders, EveryFolderHasItsVariable) {
    std::vector<std::string_view> names;
    for (const BaseFolder which : runtime::kBaseFolders)
        names.push_back(runtime::base_folder_variable(which));
    // Comparing the whole list pins the order of kBaseFolders and its length as well as the names.
    EXPECT_EQ(names,
              (std::vector<std::string_view>{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}));
    EXPECT_TRUE(runtime::usable_base_value("/x"));
    EXPECT_FALSE(runtime::usable_base_value("x/y"));
    EXPECT_FALSE(runtime::usable_base_value(""));
}

TEST(InstanceChannel, ARequestIsReadWholeOrRefused) {
    using runtime::RequestState;
    // A complete request: the word "activate", one name=value line for the display and one for the
    // session, then an empty line that marks the end.
    const std::string whole = "activate\ndisplay=:1\nsession=c2\n\n";
    // Incomplete means that more bytes could still make a valid request. Invalid is given as soon
    // as none could, without waiting for the empty line: "colour=red" is refused at its own line.
    // The two fields may come in either order and the session may be empty, but both must be there
    // exactly once. The last row has no line end at all, so only the limit on size can refuse it.
    const std::vector<std::pair<std::string, RequestState>> cases = {
        {"", RequestState::Incomplete},
        {"act", RequestState::Incomplete},
        {"activate\n", RequestState::Incomplete},
        {"activate\ndisp", RequestState::Incomplete},
        {"activate\ndisplay=:1\nsession=", RequestState::Incomplete},
        {whole, RequestState::Complete},
        {"activate\nsession=\ndisplay=wayland-0\n\n", RequestState::Complete},
        {whole + "x", RequestState::Invalid},
        {"activate\ndisplay=:1\n\n", RequestState::Invalid},                        // no session
        {"activate\ndisplay=:1\ndisplay=:2\nsession=\n\n", RequestState::Invalid},  // twice
        {"activate\ncolour=red\n", RequestState::Invalid},
        {"activate\ndisplay=:1 x\n", RequestState::Invalid},
        {"activate\ndisplay=:1\x01", RequestState::Invalid},
        {"ACTIVATE\n", RequestState::Invalid},
        {"activate \n", RequestState::Invalid},
        {"activate\ndisplay=" + std::string(1 << 20, 'a'), RequestState::Invalid},
    };
    for (const auto& [received, expected] : cases) {
        // Only the first 40 bytes are shown, because one of the cases is over a megabyte long.
        EXPECT_EQ(runtime::read_activate_request(received).state, expected)
            << received.substr(0, 40);
    }
    const auto read = runtime::read_activate_request(whole);
    EXPECT_EQ(read.request.display, ":1");
    EXPECT_EQ(read.request.session, "c2");
}

TEST(InstanceChannel, WhatIsWrittenIsReadBackAndFitsTheLimit) {
    // Empty fields must survive the round trip too: they are written as "display=" and "session=",
    // not left out.
    const std::vector<runtime::ActivateRequest> sent = {
        {":0", "3"}, {"wayland-0", ""}, {"", ""}, {"host:10.0", "c12"}};
    for (const auto& request : sent) {
        const auto read = runtime::read_activate_request(runtime::write_activate_request(request));
        EXPECT_EQ(read.state, runtime::RequestState::Complete) << request.display;
        EXPECT_EQ(read.request.display, request.display);
        EXPECT_EQ(read.request.session, request.session);
    }
    // Spaces, control characters and newlines in the environment cannot split the request.
    const auto odd = runtime::read_activate_request(
        runtime::write_activate_request({":1\nsession=x", "a b\x01"}));
    EXPECT_EQ(odd.state, runtime::RequestState::Complete);
    // Without its newline, ":1\nsession=x" stays a single display value. Had the newline been
    // kept, the reader would have seen a second session line and refused the request.
    EXPECT_EQ(odd.request.display, ":1session=x");
    EXPECT_EQ(odd.request.session, "ab");
    // Uncut, this request takes 9 bytes for the first line, 209 for the display, 73 for the
    // session and 1 for the empty line: 292 in all. What the writer produces must not be longer
    // than the reader accepts.
    const std::string longest =
        runtime::write_activate_request({std::string(200, 'd'), std::string(64, 's')});
    EXPECT_LE(longest.size(), runtime::kActivateRequestLimit);
}

TEST(InstanceChannel, DisplaysAreTheSameOnlyWhenTheyReachOneServer) {
    // The number after the dot is a screen of the same server, so ":1.0" and ":1.1" match. The
    // host part must match as text: ":1" and "localhost:1" count as different. An empty name
    // matches nothing, not even another empty one.
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {":1", ":1", true},
        {":1", ":1.0", true},
        {":1.0", ":1.1", true},
        {":1", ":2", false},
        {":1", "localhost:1", false},
        {"localhost:10.0", "localhost:10", true},
        {"wayland-0", "wayland-0", true},
        {"wayland-0", "wayland-1", false},
        {"", "", false},
    };
    for (const auto& [one, other, same] : cases)
        EXPECT_EQ(runtime::same_display(one, other), same) << one << " / " << other;
}

TEST(InstanceChannel, SocketNamesAreShortAndNamedByTheProfile) {
    // A folder path of over 400 characters would not fit in a Unix socket address, which holds 108
    // bytes on Linux, so the name must not grow with the folder.
    const std::string long_folder = "/home/ada/" + std::string(400, 'x') + "/com.zemtora.desktop";
    const std::string name = runtime::instance_socket_name(long_folder);
    // The same folder must give the same name each time, or two processes with one profile would
    // not meet at one socket.
    EXPECT_EQ(name, runtime::instance_socket_name(long_folder));
    // The sample only supplies the length: 9 characters, 16 digits and 5 more make 30, however
    // long the folder is.
    EXPECT_EQ(name.size(), std::string("instance-0123456789abcdef.sock").size());
    EXPECT_NE(runtime::instance_socket_name("/home/ada/.local/share/com.zemtora.desktop"),
              runtime::instance_socket_name("/home/bob/.local/share/com.zemtora.desktop"));
    EXPECT_EQ(name.find('/'), std::string::npos);
}

}  // namespace
