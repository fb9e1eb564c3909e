// The path plugin: path text operations and the application's base directories.
#include <filesystem>

#include "plugins/command_plugin.hpp"
#include "plugins/core/base_directory.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/posix_path.hpp"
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
        on("basename", [](Invocation& call) {
            auto path = string_argument(call, "path");
            if (!path) return fail(call, path.error());
            auto suffix = optional_string(call, "ext");
            if (!suffix) return fail(call, suffix.error());
            std::move(call.reply).resolve(posix_path::basename(*path, suffix->value_or("")));
        });
        on("join", [](Invocation& call) {
            auto paths = strings_argument(call, "paths");
            if (!paths) return fail(call, paths.error());
            std::move(call.reply).resolve(posix_path::join(*paths));
        });
        on("resolve", [](Invocation& call) {
            auto paths = strings_argument(call, "paths");
            if (!paths) return fail(call, paths.error());
            std::error_code error;
            const std::filesystem::path cwd = std::filesystem::current_path(error);
            if (error) return fail(call, Error{"cannot read the current directory: " + error.message()});
            std::move(call.reply).resolve(posix_path::resolve(*paths, cwd.string()));
        });
        on("resolve_directory", [this](Invocation& call) { resolve_directory(call); });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform, const nlohmann::json& /*settings*/) override {
        platform_ = &platform;
        return ok_status();
    }

private:
    // A command of one `path` text argument.
    template <class Operation>
    static Handler text_command(Operation operation) {
        return [operation](Invocation& call) {
            auto path = string_argument(call, "path");
            if (!path) return fail(call, path.error());
            std::move(call.reply).resolve(operation(*path));
        };
    }

    void resolve_directory(Invocation& call) const {
        auto directory = argument(call, "directory");
        if (!directory) return fail(call, directory.error());
        const nlohmann::json& value = directory->get();
        if (!value.is_string() && !value.is_number_integer()) {
            return fail(call, wrong_type(call, "directory", value, "a base directory name or number"));
        }
        auto path = optional_string(call, "path");
        if (!path) return fail(call, path.error());

        const BaseDirectory* base = find_base_directory(value);
        if (base == nullptr) return fail(call, Error{"unknown base directory " + value.dump()});
        if (!base->folder) {
            return fail(call, Error{"base directory " + std::string(base->name) + " is not available on this platform"});
        }
        const std::optional<std::string> folder = platform_->folder(*base->folder);
        if (!folder) return fail(call, Error{"base directory " + std::string(base->name) + " could not be found"});
        if (!*path || (*path)->empty()) return std::move(call.reply).resolve(*folder);
        const std::string parts[] = {*folder, **path};
        std::move(call.reply).resolve(posix_path::join(parts));
    }

    Platform* platform_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace runtime::plugins
