#include "plugins/core/system_files.hpp"

#include <windows.h>

#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::platform {

Result<std::string> current_directory() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
        if (length == 0) {
            const DWORD code = GetLastError();
            return Error{win32::system_message(code), static_cast<long>(code)};
        }
        if (length < folder.size()) {
            folder.resize(length);
            return win32::narrow(folder);
        }
        folder.resize(length);  // too small: `length` is the size it needs, terminator included
    }
}

// The ANSI `fopen` cannot spell most of a UTF-8 path (a user folder named "José" in another code
// page, any CJK name): the wide call takes every path the system can.
std::FILE* open_file_for_reading(const std::string& path) {
    return _wfopen(win32::widen(path).c_str(), L"rb");
}

}  // namespace runtime::platform
