// The base-directory rules: which values are taken, which are ignored, and the defaults.
#include "runtime/base_folders.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using runtime::BaseFolder;

struct Case {
    BaseFolder which;
    std::map<std::string, std::string, std::less<>> environment;
    std::optional<std::string> expected;
};

TEST(BaseFolders, RelativeOrEmptyValuesAreIgnoredForTheDefault) {
    const std::string home = "/home/ada";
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
    EXPECT_EQ(names,
              (std::vector<std::string_view>{"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}));
    EXPECT_TRUE(runtime::usable_base_value("/x"));
    EXPECT_FALSE(runtime::usable_base_value("x/y"));
    EXPECT_FALSE(runtime::usable_base_value(""));
}

TEST(InstanceChannel, OnlyTheExactShortRequestActivates) {
    using runtime::ActivateRequest;
    const std::vector<std::pair<std::string, ActivateRequest>> cases = {
        {"", ActivateRequest::Incomplete},
        {"act", ActivateRequest::Incomplete},
        {"activate", ActivateRequest::Incomplete},
        {"activate\n", ActivateRequest::Activate},
        {"activate\nx", ActivateRequest::Invalid},
        {"activate \n", ActivateRequest::Invalid},
        {"ACTIVATE\n", ActivateRequest::Invalid},
        {"x", ActivateRequest::Invalid},
        {std::string(1 << 20, 'a'), ActivateRequest::Invalid},
    };
    for (const auto& [received, expected] : cases) {
        EXPECT_EQ(runtime::read_activate_request(received), expected) << received.substr(0, 20);
    }
    EXPECT_LE(runtime::kActivateRequest.size(), runtime::kActivateRequestLimit);
}

TEST(InstanceChannel, SocketNamesAreShortAndNamedByTheProfile) {
    const std::string long_folder = "/home/ada/" + std::string(400, 'x') + "/com.zemtora.desktop";
    const std::string name = runtime::instance_socket_name(long_folder);
    EXPECT_EQ(name, runtime::instance_socket_name(long_folder));
    EXPECT_EQ(name.size(), std::string("instance-0123456789abcdef.sock").size());
    EXPECT_NE(runtime::instance_socket_name("/home/ada/.local/share/com.zemtora.desktop"),
              runtime::instance_socket_name("/home/bob/.local/share/com.zemtora.desktop"));
    EXPECT_EQ(name.find('/'), std::string::npos);
}

}  // namespace
