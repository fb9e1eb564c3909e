// What a test program needs to see of a window from the inside, without windows.h: its sizes at
// its DPI, its icons and its title; and the two things it does to a window, resizing and closing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/engine.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

struct WindowMetrics {
    std::string title;
    bool visible = false;
    unsigned dpi = 0;
    int client_width = 0;
    int client_height = 0;
    int outer_width = 0;
    int outer_height = 0;
    bool has_big_icon = false;
    // The small icon's colour bitmap as B, G, R, A rows top to bottom (empty when unset).
    int small_icon_width = 0;
    int small_icon_height = 0;
    std::vector<std::uint8_t> small_icon_bgra;
};

Result<WindowMetrics> window_metrics(NativeWindow window);
// Asks for a new outer size; the window's own limits apply as for a user's resize.
void resize_window(NativeWindow window, int outer_width, int outer_height);
void close_window(NativeWindow window);
// Every top-level window on the desktop with its controls, for tests that look at another
// process's windows from inside the same Windows session (Wine).
struct ControlInfo {
    std::string class_name;
    std::string text;
};
struct TopLevelWindow {
    std::uintptr_t handle = 0;
    unsigned process_id = 0;
    std::string class_name;
    std::string title;
    bool visible = false;
    int client_width = 0;
    int client_height = 0;
    std::vector<ControlInfo> controls;
};
std::vector<TopLevelWindow> list_top_level_windows();

// Whether the process has a console window.
bool has_console_window();

// The address space reserved for the calling thread's stack.
std::size_t current_thread_stack_reservation();

}  // namespace runtime::win32
