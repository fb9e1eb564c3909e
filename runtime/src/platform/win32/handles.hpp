// RAII owners for the Win32 handles this backend holds.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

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

// Memory the system allocated with LocalAlloc for the caller (FormatMessage's buffer).
struct LocalMemDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalMemPtr = std::unique_ptr<T, LocalMemDeleter>;

// A DLL this code loaded (LoadLibrary) and lets go of when done with it.
struct ModuleDeleter {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using ModuleHandle = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

// An item identifier list the shell allocated (ILCreateFromPath).
struct ItemIdListDeleter {
    void operator()(ITEMIDLIST_ABSOLUTE* list) const { ILFree(list); }
};
using ItemIdList = std::unique_ptr<ITEMIDLIST_ABSOLUTE, ItemIdListDeleter>;

// A GDI object (bitmap, brush, …) the caller created or was handed to delete.
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectDeleter>;

// A window's device context (GetDC), released to the window it came from. Null when GetDC fails.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_ != nullptr)
            ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    [[nodiscard]] HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace runtime::win32
