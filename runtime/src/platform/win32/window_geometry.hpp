// Logical pixels to the physical pixels of a monitor: 96 DPI is 100 %.
#pragma once

#include <cmath>

namespace runtime::win32 {

inline constexpr unsigned kBaseDpi = 96;

inline int physical_pixels(double logical, unsigned dpi) {
    return static_cast<int>(std::lround(logical * dpi / kBaseDpi));
}

}  // namespace runtime::win32
