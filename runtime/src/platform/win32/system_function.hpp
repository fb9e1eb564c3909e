// A function of a system DLL, looked up by name at run time, for those the program must not
// import because older systems lack them. Every caller says so at its lookup.
#pragma once

#include <windows.h>

namespace runtime::win32 {

// The function, or nothing when the system lacks it. A DLL loaded here stays loaded for the life
// of the process.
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
