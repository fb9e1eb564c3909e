/*
 * Builds the website data manager in one of two forms, on disk or ephemeral. Both get the same
 * certificate policy, and only the on-disk one is then given a cookie database.
 */
#include "features/profile/gtk/profile.hpp"

namespace runtime::gtk {

GObjectPtr<WebKitWebsiteDataManager> open_profile(
    const std::optional<std::string>& data_directory,
    const std::optional<std::string>& cache_directory) {
    GObjectPtr<WebKitWebsiteDataManager> data;
    if (data_directory) {
        // With a data directory of /p and no cache directory, both base directories are /p.
        const std::string& cache = cache_directory ? *cache_directory : *data_directory;
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new("base-data-directory", data_directory->c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr));
    } else {
        // A cache directory given without a data directory is ignored here, so it cannot make an
        // ephemeral profile write to disk.
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(
            webkit_website_data_manager_new_ephemeral());
    }
    webkit_website_data_manager_set_tls_errors_policy(data.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    if (data_directory) {
        // Without a store of their own, cookies live only as long as the network process.
        g_mkdir_with_parents(data_directory->c_str(), 0700);
        const std::string cookies = *data_directory + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return data;
}

}  // namespace runtime::gtk
