// The process's current directory, as text. Implemented per platform (posix/, win32/).
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace runtime::platform {

// The current directory in the system's own spelling, as UTF-8; the error carries the system's
// text and code.
Result<std::string> current_directory();

}  // namespace runtime::platform
