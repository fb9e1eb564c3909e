#include "plugins/core/current_directory.hpp"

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

}  // namespace runtime::platform
