/*
 * Checks a raster against its stated dimensions, then swaps the first and third byte of each pixel
 * in a copy, leaving the icon itself unchanged.
 */
#include "platform/win32/window_icon.hpp"

#include <string>
#include <utility>

namespace runtime::win32 {

Result<std::vector<std::uint8_t>> bgra_pixels(const WindowIcon& icon) {
    // The product is computed as size_t; a 2 × 2 icon needs 16 bytes.
    const std::size_t expected = std::size_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) {
        return Error{"invalid icon: " + std::to_string(icon.rgba.size()) + " bytes for " +
                     std::to_string(icon.width) + "x" + std::to_string(icon.height) + " pixels"};
    }
    std::vector<std::uint8_t> out(icon.rgba.begin(), icon.rgba.end());
    // The check above makes the size a multiple of 4, so i + 2 stays in range.
    for (std::size_t i = 0; i < out.size(); i += 4)
        std::swap(out[i], out[i + 2]);
    return out;
}

}  // namespace runtime::win32
