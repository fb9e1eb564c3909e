// RAII owners for the Win32 handles this backend holds.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>
#include <type_traits>

namespace runtime::win32 {

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconHandle = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct KeyDeleter {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyDeleter>;

struct KernelHandleDeleter {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using KernelHandle = std::unique_ptr<void, KernelHandleDeleter>;

struct CoTaskMemDeleter {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemDeleter>;

// The system's text for an error code, without the trailing line break.
std::string system_message(DWORD code);
// "<text> (os error <code>)", the form fatal reports use for system errors.
std::string os_error_text(DWORD code);

// A function of a system DLL, looked up by name at run time (nothing when the system lacks it).
// A DLL loaded here stays loaded for the life of the process.
template <class Function>
Function system_function(const wchar_t* module, const char* name) {
    HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr)
        handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace runtime::win32
