#pragma once

#include <optional>
#include <string>

#include "runtime/platform.hpp"

namespace runtime::gtk {

// The XDG base directories, joined with the identifier for the application's own folders. A
// relative value of an XDG variable is ignored and the default used.
std::optional<std::string> xdg_folder(Folder which, const std::string& identifier);

// Takes relative XDG values out of this process's environment before anything reads them, so the
// libraries underneath (GLib, the graphics drivers' shader cache) and the engine's helper
// processes use the defaults too. Call before GTK starts.
void forget_relative_xdg_variables();

// The user's runtime folder ($XDG_RUNTIME_DIR), or the cache folder when that is not usable.
std::string runtime_folder();

}  // namespace runtime::gtk
