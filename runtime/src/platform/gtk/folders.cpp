#include "platform/gtk/folders.hpp"

#include <glib.h>

#include "platform/gtk/handles.hpp"
#include "runtime/base_folders.hpp"

namespace runtime::gtk {
namespace {
std::string join(const std::string& base, const std::string& leaf) {
    return take_string(g_build_filename(base.c_str(), leaf.c_str(), nullptr));
}

// GLib takes a relative XDG value as it stands (a profile would land in the working folder), so
// the rule is applied here: the home folder is GLib's (it knows the password database), the
// variables go through the portable rule.
std::optional<std::string> read_environment(std::string_view name) {
    if (name == "HOME")
        return std::string(g_get_home_dir());
    const char* value = g_getenv(std::string(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string base(BaseFolder which) {
    if (auto folder = base_folder(which, read_environment))
        return *folder;
    return join(g_get_home_dir(), which == BaseFolder::Cache    ? ".cache"
                                  : which == BaseFolder::Config ? ".config"
                                                                : ".local/share");
}
}  // namespace

std::optional<std::string> xdg_folder(Folder which, const std::string& identifier) {
    switch (which) {
        case Folder::AppData:
        case Folder::AppLocalData:
            return join(base(BaseFolder::Data), identifier);
        case Folder::AppConfig:
            return join(base(BaseFolder::Config), identifier);
        case Folder::AppCache:
            return join(base(BaseFolder::Cache), identifier);
        case Folder::AppLog:
            return join(join(base(BaseFolder::Data), identifier), "logs");
        case Folder::Home:
            return std::string(g_get_home_dir());
        case Folder::Temp:
            return std::string(g_get_tmp_dir());
        case Folder::Data:
        case Folder::LocalData:
            return base(BaseFolder::Data);
        case Folder::Config:
            return base(BaseFolder::Config);
        case Folder::Cache:
            return base(BaseFolder::Cache);
    }
    return std::nullopt;
}

void forget_relative_xdg_variables() {
    for (const BaseFolder which : kBaseFolders) {
        const std::string name(base_folder_variable(which));
        const char* value = g_getenv(name.c_str());
        if (value != nullptr && !usable_base_value(value))
            g_unsetenv(name.c_str());
    }
}

std::string runtime_folder() {
    // With no usable runtime folder, the cache folder stands in (as GLib does).
    if (auto folder = base_folder(BaseFolder::Runtime, read_environment))
        return *folder;
    return base(BaseFolder::Cache);
}

}  // namespace runtime::gtk
