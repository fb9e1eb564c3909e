// Test helper: wraps bytes in a valid Brotli stream without compressing them (one uncompressed
// meta-block, then an empty last one), so tests can build asset tables of any content.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace test_support {

inline std::vector<std::uint8_t> brotli_store(std::string_view data) {
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int used = 0;
    const auto put = [&](std::uint32_t value, int count) {
        bits |= value << used;
        used += count;
        while (used >= 8) {
            out.push_back(static_cast<std::uint8_t>(bits & 0xFFU));
            bits >>= 8U;
            used -= 8;
        }
    };
    const auto align = [&] {
        if (used > 0) {
            put(0, 8 - used);
        }
    };
    put(0, 1);  // window: 16 bits
    if (!data.empty()) {
        put(0, 1);                                             // not the last meta-block
        put(0, 2);                                             // length in four nibbles
        put(static_cast<std::uint32_t>(data.size() - 1), 16);  // up to 64 KiB
        put(1, 1);                                             // uncompressed
        align();
        out.insert(out.end(), data.begin(), data.end());
    }
    put(1, 1);  // last meta-block
    put(1, 1);  // and empty
    align();
    return out;
}

}  // namespace test_support
