// Process DPI awareness, set once before any window exists. The system calls go through a small
// table so that tests can stand in for each system behaviour; an empty entry means the system
// does not offer that function.
#pragma once

#include <cstdint>
#include <functional>

namespace runtime::win32 {

// DPI_AWARENESS_CONTEXT handle values and the shcore awareness level.
inline constexpr std::intptr_t kDpiContextPerMonitorAware = -3;
inline constexpr std::intptr_t kDpiContextPerMonitorAwareV2 = -4;
inline constexpr int kProcessPerMonitorDpiAware = 2;

struct DpiFunctions {
    // user32 SetProcessDpiAwarenessContext: true on success.
    std::function<bool(std::intptr_t context)> set_process_dpi_awareness_context;
    // shcore SetProcessDpiAwareness: the HRESULT is not looked at.
    std::function<void(int value)> set_process_dpi_awareness;
    // user32 SetProcessDPIAware.
    std::function<void()> set_process_dpi_aware;
};

// The system's functions, each looked up by name at run time.
DpiFunctions system_dpi_functions();

// Per-monitor v2, retried once as per-monitor when refused; else shcore's per-monitor level;
// else system awareness; else nothing. Results are otherwise ignored.
void apply_dpi_awareness(const DpiFunctions& functions);

}  // namespace runtime::win32
