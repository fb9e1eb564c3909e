/*
 * Turns a Windows error code into text for messages: system_message() gives the system's own
 * wording, and os_error_text() adds the number to it.
 */
#include "platform/win32/system_error.hpp"

#include <string>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // Takes the buffer the system allocated before the result is checked, so both returns below
    // release it.
    const LocalMemPtr<wchar_t> owned(buffer);
    if (length == 0 || buffer == nullptr)
        return "system error " + std::to_string(code);
    std::wstring text(buffer, length);
    // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
    // is denied", ready for more text after it.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    return narrow(text);
}

std::string os_error_text(DWORD code) {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace runtime::win32
