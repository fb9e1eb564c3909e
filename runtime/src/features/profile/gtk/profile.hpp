// The browsing profile: where the engine keeps cookies, site storage and caches, and which
// certificates it accepts.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

// A profile kept in `data_directory` (made if missing, reachable by the user alone), cookies
// included, with its caches in `cache_directory` (the data directory when none is given); without
// a data directory, one that keeps nothing past the process. Either way a certificate error fails
// the load: there is no "proceed anyway".
GObjectPtr<WebKitWebsiteDataManager> open_profile(
    const std::optional<std::string>& data_directory,
    const std::optional<std::string>& cache_directory);

}  // namespace runtime::gtk
