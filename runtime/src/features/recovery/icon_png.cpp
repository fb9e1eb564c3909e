/*
 * Builds a PNG without a compression library: encode_png lays out the rows, stored_zlib wraps them
 * uncompressed, and chunk adds the framing and checksum. The result is slightly larger than the
 * raw pixels, which the size limit keeps acceptable.
 */
#include <algorithm>
#include <array>

#include "runtime/recovery.hpp"

namespace runtime {
namespace {

// Most significant byte first, as PNG requires: 16 becomes 00 00 00 10.
void put32(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 24U) & 0xFFU);
    out += static_cast<char>((value >> 16U) & 0xFFU);
    out += static_cast<char>((value >> 8U) & 0xFFU);
    out += static_cast<char>(value & 0xFFU);
}

std::uint32_t crc32(std::string_view bytes) {
    // Built once, on the first call; each entry is the remainder for one byte value.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (const char byte : bytes)
        c = table[(c ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (c >> 8U);
    return c ^ 0xFFFFFFFFU;
}

void chunk(std::string& out, std::string_view type, std::string_view data) {
    // The length counts the data alone, while the checksum covers type and data.
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    put32(out, crc32(body));
}

// The rows (each behind filter byte 0) as a zlib stream of stored blocks.
std::string stored_zlib(std::string_view raw) {
    constexpr std::size_t kBlock = 65535;
    std::string out = "\x78\x01";
    std::size_t at = 0;
    // Runs at least once, so empty input still gets a final block. 70000 bytes give a block of
    // 65535 and a last one of 4465.
    do {
        const std::size_t length = std::min(kBlock, raw.size() - at);
        const bool last = at + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(length & 0xFFU);
        out += static_cast<char>((length >> 8U) & 0xFFU);
        // A stored block repeats its length as the one's complement, low byte first.
        out += static_cast<char>(~length & 0xFFU);
        out += static_cast<char>((~length >> 8U) & 0xFFU);
        out.append(raw.substr(at, length));
        at += length;
    } while (at < raw.size());
    // Adler-32 over the uncompressed bytes; reducing at every step keeps the sums from
    // overflowing.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : raw) {
        a = (a + static_cast<unsigned char>(byte)) % 65521U;
        b = (b + a) % 65521U;
    }
    put32(out, (b << 16U) | a);
    return out;
}

}  // namespace

std::string encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                       std::uint32_t height) {
    constexpr std::uint32_t kLargest = 1024;  // an icon, never more
    if (width == 0 || height == 0 || width > kLargest || height > kLargest ||
        rgba.size() != std::size_t{width} * height * 4U) {
        return {};
    }
    std::string raw;
    raw.reserve(rgba.size() + height);
    const std::size_t row = std::size_t{width} * 4U;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgba.data() + y * row), row);
    }
    std::string header;
    put32(header, width);
    put32(header, height);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string_view("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace

    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", stored_zlib(raw));
    chunk(out, "IEND", {});
    return out;
}

}  // namespace runtime
