/*
 * Locates the web-process module from the path of the running program and points the engine at its
 * folder, or ends the program.
 */
#include "platform/gtk/bridge_module_loader.hpp"

#include <string>
#include <system_error>

#include "platform/gtk/bridge_channel.hpp"
#include "runtime/fatal.hpp"

namespace runtime::gtk {
namespace {

std::filesystem::path running_program() {
    std::error_code error;
    // A link that cannot be read gives an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::filesystem::path build_folder(const std::filesystem::path& program) {
    return program.parent_path() / "web-extensions";
}

std::filesystem::path installed_folder(const std::filesystem::path& program) {
    // For /usr/bin/app this is /usr/lib/app/web-extensions, while the build folder would be
    // /usr/bin/web-extensions.
    return program.parent_path().parent_path() / "lib" / program.filename() / "web-extensions";
}

}  // namespace

std::optional<std::filesystem::path> page_bridge_module_folder() {
    const auto program = running_program();
    if (program.empty())
        return std::nullopt;
    // The build folder comes first, so a module beside the program wins over an installed one.
    for (const auto& folder : {build_folder(program), installed_folder(program)}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / kPageBridgeModule, error))
            return folder;
    }
    return std::nullopt;
}

void load_page_bridge_module(WebKitWebContext* context) {
    const auto folder = page_bridge_module_folder();
    if (!folder) {
        const auto program = running_program();
        fatal(std::string("the script bridge's web-process module ") + kPageBridgeModule +
              " is missing: looked in " + build_folder(program).string() + " and " +
              installed_folder(program).string());
    }
    // Has to run before the context starts its first web process, which reads this setting.
    webkit_web_context_set_web_extensions_directory(context, folder->c_str());
}

}  // namespace runtime::gtk
