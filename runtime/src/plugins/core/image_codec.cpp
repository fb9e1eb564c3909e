/*
 * Recognises PNG and ICO data by its first bytes and decodes it to RGBA rows, top to bottom. PNG
 * data goes straight to the given decoder; for an ICO the best directory entry is chosen and its
 * bytes go either to that decoder or to the bitmap reader here. The little-endian readers check no
 * bounds, so each caller has to prove the length before it reads. Damaged input comes back as an
 * `Error`.
 */
#include "plugins/core/image_codec.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace runtime::plugins {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Low byte first: 0x34 0x12 reads as 0x1234. The caller must know that `at + 1` is inside the
// span.
std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    // The halves are unsigned, so shifting the upper one by 16 cannot overflow into a sign bit.
    return u16(b, at) | (u16(b, at + 2) << 16);
}
// Keeps the bit pattern, so a field stored as a negative number comes out negative and the size
// check in `decode_icon_bitmap` can refuse it.
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(u32(b, at));
}

Error bad_icon(const std::string& why) {
    return Error{"invalid ICO data: " + why};
}

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// Expects data that `sniff_image` has recognised as ICO: the count at bytes 4 and 5 is read
// without a length check.
Result<RgbaImage> decode_icon(std::span<const std::uint8_t> bytes, const ImageDecoder& png) {
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kEntry = 16;
    const std::uint32_t count = u16(bytes, 4);
    if (count == 0)
        return bad_icon("it holds no image");
    // Three entries, for example, need 6 + 3 * 16 = 54 bytes. The loop below relies on this for
    // its reads.
    if (bytes.size() < kHeader + count * kEntry)
        return bad_icon("its directory is cut short");

    // The largest entry; among equals, the deepest.
    std::size_t best = 0;
    std::uint64_t best_area = 0;
    std::uint32_t best_depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeader + i * kEntry;
        // A side is stored in one byte, where 0 stands for 256.
        const std::uint64_t width = bytes[at] == 0 ? 256 : bytes[at];
        const std::uint64_t height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        const std::uint32_t depth = u16(bytes, at + 6);
        // The area starts at 0 and no entry has less than 1, so the first entry is always taken.
        // After that, a 32x32 entry of 32 bits replaces a 32x32 entry of 4 bits, and a full tie
        // keeps the earlier one.
        if (width * height > best_area || (width * height == best_area && depth > best_depth)) {
            best = i;
            best_area = width * height;
            best_depth = depth;
        }
    }
    const std::size_t at = kHeader + best * kEntry;
    // Both fields are 32 bits wide in the file; held in 64 bits, their sum cannot wrap round and
    // slip past the range check.
    const std::uint64_t size = u32(bytes, at + 8);
    const std::uint64_t offset = u32(bytes, at + 12);
    if (offset + size > bytes.size() || size == 0) {
        return bad_icon("image " + std::to_string(best) + " lies outside the file");
    }
    const auto entry =
        bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    // An entry carries no format mark of its own, so the PNG signature decides.
    if (is_png(entry))
        return png.decode_png(entry);
    return decode_icon_bitmap(entry);
}

}  // namespace

ImageFormat sniff_image(std::span<const std::uint8_t> bytes) {
    if (is_png(bytes))
        return ImageFormat::Png;
    // ICONDIR: reserved 0, type 1 (icon) or 2 (cursor).
    if (bytes.size() >= 6 && u16(bytes, 0) == 0 && (u16(bytes, 2) == 1 || u16(bytes, 2) == 2))
        return ImageFormat::Ico;
    return ImageFormat::Unknown;
}

Result<RgbaImage> decode_image(std::span<const std::uint8_t> bytes, const ImageDecoder& png) {
    switch (sniff_image(bytes)) {
        case ImageFormat::Png:
            return png.decode_png(bytes);
        case ImageFormat::Ico:
            return decode_icon(bytes, png);
        case ImageFormat::Unknown:
            break;
    }
    return Error{"unsupported image format: expected PNG or ICO data"};
}

Result<RgbaImage> decode_icon_bitmap(std::span<const std::uint8_t> entry) {
    constexpr std::size_t kInfoHeader = 40;
    // The first field is the header's own length. Longer headers are accepted: the fields used
    // here lie in the first 40 bytes, and the palette is looked for after the stated length.
    if (entry.size() < kInfoHeader || u32(entry, 0) < kInfoHeader)
        return bad_icon("a bitmap header is cut short");
    const std::size_t header = u32(entry, 0);
    const std::int32_t width = i32(entry, 4);
    const std::int32_t double_height = i32(entry, 8);  // colour rows and mask rows
    const std::uint32_t depth = u16(entry, 14);
    const std::uint32_t compression = u32(entry, 16);
    const std::uint32_t colours_used = u32(entry, 32);
    // The stored height counts colour and mask rows together, so a 32x32 image says 64 and an odd
    // number is refused. Limiting both sides here also bounds the buffer allocated below, at 8192
    // * 8192 * 4 bytes.
    if (width <= 0 || double_height <= 0 || double_height % 2 != 0 ||
        static_cast<std::uint32_t>(width) > kMaxImageSide ||
        static_cast<std::uint32_t>(double_height / 2) > kMaxImageSide) {
        return bad_icon("a bitmap has the size " + std::to_string(width) + "x" +
                        std::to_string(double_height / 2));
    }
    if (compression != 0)
        return bad_icon("compressed bitmaps are not supported");
    if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) {
        return bad_icon(std::to_string(depth) + " bits per pixel are not supported");
    }

    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(double_height / 2);
    // A colour count of 0 means the full palette for the depth, such as 16 colours at 4 bits.
    // Depths of 24 and 32 store colours directly and have none.
    const std::size_t palette_size =
        depth <= 8 ? (colours_used != 0 ? colours_used : (1U << depth)) : 0;
    if (palette_size > 256)
        return bad_icon("a bitmap's palette has " + std::to_string(palette_size) + " colours");
    const std::size_t palette_at = header;
    const std::size_t colour_at = palette_at + palette_size * 4;
    // Rows are padded to a multiple of 4 bytes. Five pixels at 24 bits are 120 bits, and (120 +
    // 31) / 32 * 4 gives 16 bytes; the mask row for them takes 4.
    const std::size_t colour_stride = (w * depth + 31) / 32 * 4;
    const std::size_t mask_at = colour_at + colour_stride * h;
    const std::size_t mask_stride = (w + 31) / 32 * 4;
    // Some writers leave the mask out of 32-bit entries, whose alpha says everything.
    const bool has_mask = mask_at + mask_stride * h <= entry.size();
    // `mask_at` is also the end of the colour rows, so this check covers the palette and pixel
    // reads in the loop, which test no bounds themselves.
    if (mask_at > entry.size() || (!has_mask && depth != 32))
        return bad_icon("a bitmap is cut short");

    RgbaImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    image.rgba.resize(w * h * 4);
    bool any_alpha = false;
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t row = colour_at + (h - 1 - y) * colour_stride;  // bottom-up
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* out = &image.rgba[(y * w + x) * 4];
            if (depth == 32 || depth == 24) {
                const std::size_t at = row + x * (depth / 8);
                // The file stores blue, green, red; the raster wants red first. Palette colours
                // are swapped the same way below.
                out[0] = entry[at + 2];
                out[1] = entry[at + 1];
                out[2] = entry[at];
                out[3] = depth == 32 ? entry[at + 3] : 255;
                any_alpha = any_alpha || (depth == 32 && out[3] != 0);
            } else {
                const std::size_t bit = x * depth;
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, pixel 0 is
                // shifted by 4 and pixel 1 by 0.
                const std::uint32_t shift = 8 - depth - static_cast<std::uint32_t>(bit % 8);
                const std::size_t index = (entry[row + bit / 8] >> shift) & ((1U << depth) - 1);
                // A palette may be shorter than the depth allows: with 10 colours at 4 bits, index
                // 12 would read past it into the pixel data.
                if (index >= palette_size)
                    return bad_icon("a pixel names colour " + std::to_string(index));
                const std::size_t colour = palette_at + index * 4;
                out[0] = entry[colour + 2];
                out[1] = entry[colour + 1];
                out[2] = entry[colour];
                out[3] = 255;
            }
        }
    }
    // The mask makes pixels transparent, unless the colour rows carry their own alpha.
    if (has_mask && !(depth == 32 && any_alpha)) {
        for (std::size_t y = 0; y < h; ++y) {
            const std::size_t row = mask_at + (h - 1 - y) * mask_stride;
            for (std::size_t x = 0; x < w; ++x) {
                // One bit per pixel, highest bit first; a set bit means transparent.
                const bool transparent = ((entry[row + x / 8] >> (7 - x % 8)) & 1U) != 0;
                image.rgba[(y * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return image;
}

}  // namespace runtime::plugins
