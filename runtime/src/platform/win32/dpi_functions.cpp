// The real DPI functions, looked up by name so that none is imported: the program still starts
// on systems that lack the newer ones. The same holds for the per-window and per-monitor DPI
// queries looked up in window.cpp (GetDpiForWindow, AdjustWindowRectExForDpi) and
// window_backend.cpp (GetDpiForMonitor).
// When it can go: once the oldest Windows the program supports is Windows 10 version 1703
// (SetProcessDpiAwarenessContext with per-monitor v2), that one call and the three queries can be
// imported directly, and every by-name DPI lookup and the older fallbacks dropped.
#include <windows.h>

#include "platform/win32/dpi_awareness.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/system_function.hpp"

namespace runtime::win32 {

DpiFunctions system_dpi_functions() {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    using SetAwareFn = BOOL(WINAPI*)();

    DpiFunctions functions;
    if (const auto set_context =
            system_function<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
        functions.set_process_dpi_awareness_context = [set_context](std::intptr_t context) {
            return set_context(reinterpret_cast<HANDLE>(context)) != FALSE;
        };
    }
    if (const auto set_awareness =
            system_function<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
        functions.set_process_dpi_awareness = [set_awareness](int value) { set_awareness(value); };
    }
    if (const auto set_aware = system_function<SetAwareFn>(L"user32.dll", "SetProcessDPIAware")) {
        functions.set_process_dpi_aware = [set_aware] { set_aware(); };
    }
    return functions;
}

}  // namespace runtime::win32
