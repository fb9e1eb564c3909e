/*
 * Maps each folder kind to a path from GLib's user directories, adding the identifier for the
 * application's own folders; it creates no directories.
 */
#include "platform/gtk/xdg_folders.hpp"

#include <glib.h>

namespace runtime::gtk {
namespace {
std::string join(const char* base, const std::string& leaf) {
    char* path = g_build_filename(base, leaf.c_str(), nullptr);
    // Copied before g_free, since GLib allocated the path and the caller must release it.
    std::string out(path);
    g_free(path);
    return out;
}
}  // namespace

std::optional<std::string> xdg_folder(Folder which, const std::string& identifier) {
    switch (which) {
        case Folder::AppData:
        case Folder::AppLocalData: return join(g_get_user_data_dir(), identifier);
        case Folder::AppConfig: return join(g_get_user_config_dir(), identifier);
        case Folder::AppCache: return join(g_get_user_cache_dir(), identifier);
        // Logs live under the data folder: the identifier "demo" gives a path ending in demo/logs.
        case Folder::AppLog: return join(join(g_get_user_data_dir(), identifier).c_str(), "logs");
        case Folder::Home: return std::string(g_get_home_dir());
        case Folder::Temp: return std::string(g_get_tmp_dir());
        case Folder::Data:
        case Folder::LocalData: return std::string(g_get_user_data_dir());
        case Folder::Config: return std::string(g_get_user_config_dir());
        case Folder::Cache: return std::string(g_get_user_cache_dir());
    }
    // Reached only by a value outside the cases above.
    return std::nullopt;
}

}  // namespace runtime::gtk
