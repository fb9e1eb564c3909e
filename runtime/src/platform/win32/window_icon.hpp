// The default window icon's pixels for a native icon: R, G, B, A reordered to B, G, R, A with
// alpha kept, 32 bits per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/context.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

// Fails for a raster whose size is not width × height × 4.
Result<std::vector<std::uint8_t>> bgra_pixels(const WindowIcon& icon);

}  // namespace runtime::win32
