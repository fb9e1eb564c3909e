// The system's words for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace runtime::win32 {

// The system's text for an error code, without the trailing line break.
std::string system_message(DWORD code);
// "<text> (os error <code>)", the form fatal reports use for system errors.
std::string os_error_text(DWORD code);

}  // namespace runtime::win32
