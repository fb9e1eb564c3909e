// The path plugin: path text operations and the application's base directories.
#include "plugins/command_plugin.hpp"
#include "plugins/core/base_directory.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/posix_path.hpp"
#include "plugins/core/system_files.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {
namespace {

class PathPlugin final : public CommandPlugin {
public:
    PathPlugin() : CommandPlugin("path", kPathCommands) {
        on("is_absolute", text_command([](const std::string& path) -> nlohmann::json {
               return posix_path::is_absolute(path);
           }));
        on("normalize", text_command([](const std::string& path) -> nlohmann::json {
               return posix_path::normalize(path);
           }));
        on("dirname", text_command([](const std::string& path) -> nlohmann::json {
               return posix_path::dirname(path);
           }));
        on("extname", text_command([](const std::string& path) -> nlohmann::json {
               return posix_path::extname(path);
           }));
        on("basename", [](const Invocation& call) -> Result<nlohmann::json> {
            auto path = string_argument(call, "path");
            auto suffix = optional_string(call, "ext");
            if (const Error* failed = first_error(path, suffix))
                return *failed;
            return posix_path::basename(*path, suffix->value_or(""));
        });
        on("join", [](const Invocation& call) -> Result<nlohmann::json> {
            return strings_argument(call, "paths")
                .and_then([](const std::vector<std::string>& paths) -> Result<nlohmann::json> {
                    return posix_path::join(paths);
                });
        });
        on("resolve", [](const Invocation& call) -> Result<nlohmann::json> {
            auto paths = strings_argument(call, "paths");
            if (!paths)
                return paths.error();
            const Result<std::string> cwd = platform::current_directory();
            if (!cwd)
                return Error{"cannot read the current directory: " + cwd.error().message};
            return posix_path::resolve(*paths, *cwd);
        });
        on("resolve_directory", [this](const Invocation& call) { return resolve_directory(call); });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        platform_ = &platform;
        return ok_status();
    }

private:
    // A command of one `path` text argument.
    template <class Operation>
    static Command text_command(Operation operation) {
        // The operation is captured by copy because the command outlives this call; the inner
        // lambda can capture by reference since and_then runs it at once.
        return [operation](const Invocation& call) {
            return string_argument(call, "path")
                .and_then([&](const std::string& path) -> Result<nlohmann::json> {
                    return operation(path);
                });
        };
    }

    Result<nlohmann::json> resolve_directory(const Invocation& call) const {
        auto directory = argument(call, "directory");
        if (!directory)
            return directory.error();
        const nlohmann::json& value = directory->get();
        // Names and numbers are both accepted, so other JSON types are turned away here with a
        // message that says what was expected.
        if (!value.is_string() && !value.is_number_integer()) {
            return wrong_type(call, "directory", value, "a base directory name or number");
        }
        auto path = optional_string(call, "path");
        if (!path)
            return path.error();

        const BaseDirectory* base = find_base_directory(value);
        if (base == nullptr)
            return Error{"unknown base directory " + value.dump()};
        // There are two separate failures: a known directory may have no folder on this platform
        // at all, and one that has may still not be found by the lookup below.
        if (!base->folder)
            return Error{"base directory " + std::string(base->name) +
                         " is not available on this platform"};
        const std::optional<std::string> folder = platform_->folder(*base->folder);
        if (!folder)
            return Error{"base directory " + std::string(base->name) + " could not be found"};
        // Without a path the platform's folder is returned as it stands, not normalized.
        if (!*path || (*path)->empty())
            return *folder;
        // join, unlike resolve, does not let a leading slash restart the path: folder "/data" with
        // path "/logs" gives "/data/logs".
        const std::string parts[] = {*folder, **path};
        return posix_path::join(parts);
    }

    // Null until initialize; not owned.
    Platform* platform_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> path_plugin() {
    return std::make_unique<PathPlugin>();
}

}  // namespace runtime::plugins
