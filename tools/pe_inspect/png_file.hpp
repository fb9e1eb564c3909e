// The PNG facts the icon checks need: the chunk list, the header fields, and the pixels as RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace pe {

struct PngFile {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t color_type = 0;
    std::uint8_t interlace = 0;
    std::vector<std::string> chunks;  // chunk types in file order, IDAT runs included
    std::vector<std::uint8_t> rgba;   // straight alpha, rows top to bottom
};

runtime::Result<PngFile> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace pe
