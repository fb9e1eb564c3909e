// Reading image files into RGBA rasters. The ICO container and its bitmap entries are read here;
// PNG data, on its own or inside an ICO, goes to the platform's decoder.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/platform.hpp"

namespace runtime::plugins {

enum class ImageFormat { Png, Ico, Unknown };

ImageFormat sniff_image(std::span<const std::uint8_t> bytes);

// PNG, or the largest image of an ICO file (the deepest one among equals).
Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes, const ImageDecoder& png);

// One bitmap entry of an ICO file: a BITMAPINFOHEADER, the palette, the colour rows and the
// transparency mask, rows bottom to top. 1, 4, 8, 24 and 32 bits per pixel.
Result<RgbaImage> decode_icon_bitmap(std::span<const std::uint8_t> entry);

// The largest side an image may have here.
inline constexpr std::uint32_t kMaxImageSide = 8192;

}  // namespace runtime::plugins
