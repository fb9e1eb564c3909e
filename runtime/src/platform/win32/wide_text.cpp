/*
 * Converts in two passes: a call without an output buffer returns the length needed, and a second
 * call fills a string of exactly that length. Empty text returns early because the Windows
 * functions treat an input length of zero as an error.
 */
#include "platform/win32/wide_text.hpp"

#include <windows.h>

namespace runtime::win32 {

std::wstring widen(std::string_view text) {
    if (text.empty())
        return {};
    // With an explicit length the text needs no terminator, and none is counted in the result.
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace runtime::win32
