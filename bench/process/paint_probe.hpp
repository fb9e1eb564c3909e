// Watches the screen for a program's first drawn frame: the first moment its top-level window is
// viewable and a probe pixel inside it shows the page's own colour. This reads what the X server
// actually holds, the same way for any program, so neither program's own code takes part.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

using XDisplay = struct _XDisplay;

namespace process_bench {

struct Painted {
    std::chrono::steady_clock::time_point mapped;  // the window was first seen viewable
    std::chrono::steady_clock::time_point at;      // the page's colour was first seen
    unsigned long window = 0;
};

class PaintProbe {
public:
    explicit PaintProbe(const std::string& display);
    ~PaintProbe();
    PaintProbe(const PaintProbe&) = delete;
    PaintProbe& operator=(const PaintProbe&) = delete;

    // Polls every `period` until a viewable top-level titled `title` shows `rgb` (0xRRGGBB, each
    // channel within ±2) at (`x`, `y`) in the window, or `timeout` passes.
    std::optional<Painted> wait(const std::string& title, std::uint32_t rgb, int x, int y,
                                std::chrono::microseconds period,
                                std::chrono::milliseconds timeout);

private:
    std::optional<unsigned long> find(const std::string& title);
    std::optional<std::uint32_t> pixel(unsigned long window, int x, int y);

    XDisplay* display_;
};

}  // namespace process_bench
