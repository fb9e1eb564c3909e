#pragma once

#include <optional>
#include <string>

#include "runtime/platform.hpp"

namespace runtime::gtk {

// The XDG base directories, joined with the identifier for the application's own folders.
std::optional<std::string> xdg_folder(Folder which, const std::string& identifier);

}  // namespace runtime::gtk
