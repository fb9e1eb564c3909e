// File-system calls whose system spelling differs per platform (posix/, win32/): paths are UTF-8
// text here, whatever the system's own encoding.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/result.hpp"

namespace runtime::platform {

// The current directory in the system's own spelling, as UTF-8; the error carries the system's
// text and code.
Result<std::string> current_directory();

// The file at a UTF-8 path opened for binary reading, or null with errno set.
std::FILE* open_file_for_reading(const std::string& path);

}  // namespace runtime::platform
