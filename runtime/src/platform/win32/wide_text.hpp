// UTF-8 ↔ UTF-16 for the Windows API. Invalid input becomes U+FFFD rather than failing.
#pragma once

#include <string>
#include <string_view>

namespace runtime::win32 {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace runtime::win32
