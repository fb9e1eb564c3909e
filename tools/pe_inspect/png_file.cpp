/*
 * Checks a PNG held in memory and turns it into header facts plus RGBA pixels. decode_png first
 * walks the chunks itself, recording their types and the IHDR fields, and then hands the same
 * bytes to libpng for the pixels. The walk comes first so that bad framing or trailing bytes are
 * refused before libpng runs.
 */
#include "png_file.hpp"

#include <png.h>

#include <cstring>

namespace pe {

using runtime::Error;

namespace {
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24U) | (std::uint32_t{b[at + 1]} << 16U) |
           (std::uint32_t{b[at + 2]} << 8U) | b[at + 3];
}
}  // namespace

runtime::Result<PngFile> decode_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return Error{"no PNG signature"};
    PngFile png;
    std::size_t at = 8;
    // Length, type and CRC take 12 bytes, so this condition also keeps the subtraction below from
    // wrapping. A 13-byte IHDR at 8 moves on to 33.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = be32(bytes, at);
        if (length > bytes.size() - at - 12)
            return Error{"PNG chunk runs past the end"};
        png.chunks.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        if (png.chunks.back() == "IHDR" && length >= 13) {
            png.width = be32(bytes, at + 8);
            png.height = be32(bytes, at + 12);
            png.bit_depth = bytes[at + 16];
            png.color_type = bytes[at + 17];
            png.interlace = bytes[at + 20];
        }
        at += 12 + std::size_t{length};
        if (png.chunks.back() == "IEND")
            break;
    }
    // Also catches a leftover tail too short to be a chunk.
    if (at != bytes.size())
        return Error{"bytes after the PNG's end"};

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return Error{std::string("PNG: ") + image.message};
    }
    // Set between the two libpng calls, this requests four 8-bit channels whatever the stored
    // colour type, and PNG_IMAGE_SIZE depends on it.
    image.format = PNG_FORMAT_RGBA;
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        return Error{"PNG: " + message};
    }
    return png;
}

}  // namespace pe
