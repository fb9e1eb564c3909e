// The committed icon files and the window icon raster the build decodes from icon.ico.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "generated.hpp"
#include "source_tree.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A missing file gives an empty vector, not an error, so the callers check the size before they
// index into the result.
Bytes read_icon_file(const std::string& name) {
    std::ifstream in(unit::source_path("shell/icons/" + name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian read of `size` bytes, at most 4 for the result to hold them. It starts at the
// highest byte and shifts down: the bytes 20 00 give 0x00, then 0x0020, which is 32. at() throws
// beyond the end, which fails the test instead of reading stray memory.
std::uint32_t le(const Bytes& b, std::size_t at, int size) {
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) {
        v = (v << 8U) | b.at(at + static_cast<std::size_t>(i));
    }
    return v;
}

// Big-endian, as PNG and icns store their numbers: 00 00 01 00 is 256. The bytes are widened to
// unsigned before the shift, because a plain byte is promoted to int and 0x80 shifted by 24 does
// not fit there.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b.at(at)} << 24U) | (std::uint32_t{b.at(at + 1)} << 16U) |
           (std::uint32_t{b.at(at + 2)} << 8U) | b.at(at + 3);
}

// Four bytes per pixel, rows from the top without padding, so the pixel (x, y) starts at (y *
// width + x) * 4.
struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;
};

std::optional<Decoded> decode_rgba(const Bytes& png) {
    png_image image{};
    // libpng refuses an image structure whose version is not set; the other fields have to be
    // zero, which the braces above see to.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return std::nullopt;
    }
    // The format must be chosen between the two read calls: the first fills in width and height,
    // and PNG_IMAGE_SIZE below needs the format to work out the buffer. 32 × 32 in RGBA comes to
    // 4096 bytes.
    image.format = PNG_FORMAT_RGBA;
    Decoded out{image.width, image.height, Bytes(PNG_IMAGE_SIZE(image))};
    // A row stride of 0 means rows packed without gaps. The finishing call releases what libpng
    // holds whether it succeeds or not, so neither return needs a cleanup.
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        return std::nullopt;
    }
    return out;
}

// A PNG as the icon resources need it: size × size, 8-bit RGBA, not interlaced, and only
// IHDR, IDAT and IEND, which libpng then decodes (checking every CRC on the way).
void expect_icon_png(const Bytes& png, std::uint32_t size, const std::string& what) {
    SCOPED_TRACE(what);
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 8 bytes of signature and 25 of IHDR: length 4, type 4, data 13, CRC 4. The fixed offsets
    // read from the first chunk below reach byte 28 and so stay inside.
    ASSERT_GE(png.size(), 8U + 25U);
    ASSERT_EQ(std::memcmp(png.data(), kSignature, 8), 0);

    std::vector<std::string> chunks;
    // A chunk is 12 bytes of length, type and CRC around its data. IHDR with 13 data bytes moves
    // `at` from 8 to 33. Even an empty chunk advances by 12, so the walk ends.
    for (std::size_t at = 8; at < png.size();) {
        // The type is copied through a raw pointer, which has no bounds check of its own.
        ASSERT_LE(at + 12, png.size());
        const std::uint32_t length = be32(png, at);
        chunks.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        if (chunks.size() == 1) {
            ASSERT_EQ(chunks[0], "IHDR");
            // The chunk's data starts at at + 8: width, height, then single bytes for depth,
            // colour type, compression, filter and interlace.
            EXPECT_EQ(be32(png, at + 8), size) << "width";
            EXPECT_EQ(be32(png, at + 12), size) << "height";
            EXPECT_EQ(png[at + 16], 8) << "bit depth";
            EXPECT_EQ(png[at + 17], 6) << "colour type";
            EXPECT_EQ(png[at + 20], 0) << "interlace";
        }
        at += 12 + std::size_t{length};
    }
    ASSERT_GE(chunks.size(), 3U);
    EXPECT_EQ(chunks.back(), "IEND");
    // The first and last chunks are checked above. Writing i + 1 < size, not i < size - 1, avoids
    // an unsigned wrap on an empty list.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i], "IDAT") << "chunk " << i;
    }
    const auto decoded = decode_rgba(png);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, size);
    EXPECT_EQ(decoded->height, size);
}

// The directory entries of icon.ico, checked, with their images.
std::vector<Bytes> ico_images(const Bytes& ico) {
    std::vector<Bytes> images;
    // ASSERT macros return without a value and cannot be used in a function that returns one,
    // hence the recorded failure and the explicit return.
    if (ico.size() < 6) {
        ADD_FAILURE() << "icon.ico is missing or too short";
        return images;
    }
    EXPECT_EQ(le(ico, 0, 2), 0U);
    EXPECT_EQ(le(ico, 2, 2), 1U) << "type: icon";
    const std::uint32_t count = le(ico, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        // A 6-byte header, then entries of 16 bytes: entry 2 starts at 38.
        const std::size_t entry = 6 + 16 * std::size_t{i};
        EXPECT_EQ(ico.at(entry + 2), 0) << "colour count of entry " << i;
        EXPECT_EQ(ico.at(entry + 3), 0) << "reserved byte of entry " << i;
        EXPECT_EQ(le(ico, entry + 4, 2), 1U) << "planes of entry " << i;
        EXPECT_EQ(le(ico, entry + 6, 2), 32U) << "bit count of entry " << i;
        const std::size_t size = le(ico, entry + 8, 4);
        const std::size_t offset = le(ico, entry + 12, 4);
        // The offset is tested first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. In a 100-byte file, offset 90 with size 20 fails because 20 > 10.
        if (offset > ico.size() || size > ico.size() - offset) {
            ADD_FAILURE() << "entry " << i << " lies outside the file";
            // Dropping the images already collected makes the callers' checks on the count stop
            // them too.
            return {};
        }
        images.emplace_back(ico.begin() + static_cast<std::ptrdiff_t>(offset),
                            ico.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return images;
}

TEST(IconFiles, IcoHoldsSixPngImagesInOrder) {
    const Bytes ico = read_icon_file("icon.ico");
    const std::vector<Bytes> images = ico_images(ico);
    // The 32-pixel image leads because the window icon is compared with the first entry, see the
    // last test.
    const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    ASSERT_EQ(images.size(), std::size(sizes));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(ico[entry], sizes[i] % 256)
            << "width byte of entry " << i;  // 256 is written as 0
        EXPECT_EQ(ico[entry + 1], sizes[i] % 256) << "height byte of entry " << i;
        // A fatal check inside the helper returns from the helper alone, so the remaining images
        // are still examined.
        expect_icon_png(images[i], sizes[i], "icon.ico entry " + std::to_string(i + 1));
    }
}

TEST(IconFiles, PngFilesAndIcns) {
    expect_icon_png(read_icon_file("32x32.png"), 32, "32x32.png");
    expect_icon_png(read_icon_file("128x128.png"), 128, "128x128.png");
    // The @2x file has twice the pixels its name gives: 256 on a side.
    expect_icon_png(read_icon_file("128x128@2x.png"), 256, "128x128@2x.png");

    // icns: "icns", the file's length, then (type, length with header, PNG) entries.
    const Bytes icns = read_icon_file("icon.icns");
    ASSERT_GE(icns.size(), 8U);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    EXPECT_EQ(be32(icns, 4), icns.size());
    std::size_t entries = 0;
    for (std::size_t at = 8; at < icns.size(); ++entries) {
        ASSERT_LE(at + 8, icns.size());
        const std::string type(icns.begin() + static_cast<std::ptrdiff_t>(at),
                               icns.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t length = be32(icns, at + 4);
        // The length includes the 8-byte entry header. A length of 0 would keep the loop on the
        // same entry for good, and one below 8 would put the start of the PNG range behind its
        // end.
        ASSERT_GE(length, 8U);
        ASSERT_LE(at + length, icns.size());
        const Bytes png(icns.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        icns.begin() + static_cast<std::ptrdiff_t>(at + length));
        const auto decoded = decode_rgba(png);
        ASSERT_TRUE(decoded.has_value()) << type;
        // Entries are only required to decode and to be square; their type is used to label a
        // failure.
        EXPECT_EQ(decoded->width, decoded->height) << type;
        at += length;
    }
    EXPECT_GE(entries, 3U);
}

TEST(WindowIcon, IsTheDecodedFirstIcoImage) {
    const runtime::WindowIcon icon = generated::window_icon();
    EXPECT_EQ(icon.width, 32U);
    EXPECT_EQ(icon.height, 32U);
    // 32 * 32 * 4. Fatal, because the alpha checks at the end index into the buffer.
    ASSERT_EQ(icon.rgba.size(), 4096U);

    const std::vector<Bytes> images = ico_images(read_icon_file("icon.ico"));
    ASSERT_FALSE(images.empty());
    const auto first = decode_rgba(images.front());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(Bytes(icon.rgba.begin(), icon.rgba.end()), first->rgba);

    // Straight alpha: the artwork has both clear corners and opaque pixels.
    EXPECT_EQ(icon.rgba[3], 0);
    // Row 16, column 16: pixel 528, whose alpha is byte 528 * 4 + 3 = 2115.
    EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
