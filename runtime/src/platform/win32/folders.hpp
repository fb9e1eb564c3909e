// The platform's folders on Windows, from the shell's known folders: the application's own ones
// are RoamingAppData or LocalAppData joined with the identifier (logs: local data + "logs").
#pragma once

#include <optional>
#include <string>

#include "runtime/platform.hpp"

namespace runtime::win32 {

std::optional<std::string> known_folder(Folder which, const std::string& identifier);

}  // namespace runtime::win32
