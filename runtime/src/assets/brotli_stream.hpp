// Decompression of one complete Brotli stream into a buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace runtime::assets {

// The stream's bytes, or nothing when the stream is damaged, truncated, followed by further
// bytes, or would decompress to more than `max_size` bytes.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t max_size);

}  // namespace runtime::assets
