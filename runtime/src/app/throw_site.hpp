// Where the exception being handled was thrown, for the fatal report. Implemented per platform
// (posix/, win32/).
#pragma once

#include <cstddef>
#include <string_view>

namespace runtime::platform {

// Called from the terminate handler while the exception is current. Writes "file:line" when the
// throwing code has debug information, else "object+0xoffset", into `buffer` and returns it; an
// empty view when the site cannot be told (a library's throw whose frames were unwound before
// the handler ran, or a platform that keeps no such record).
std::string_view throw_site(char* buffer, std::size_t size);

}  // namespace runtime::platform
