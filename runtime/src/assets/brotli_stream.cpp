/*
 * Decompresses a whole Brotli stream in memory, growing the output buffer until the decoder
 * reports the end. The buffer starts at a size guessed from the input, doubles each time the
 * decoder runs out of room, and never exceeds the caller's limit. The decoder's state, the input
 * position and the count of bytes written carry over from round to round, so growing the buffer
 * does not restart the work.
 */
#include "assets/brotli_stream.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace runtime::assets {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Text compresses to a few times less; start there and double as needed.
std::size_t first_guess(std::size_t stream_size, std::size_t max_size) {
    constexpr std::size_t kMinimum = 4096;
    // Comparing with max_size / 4 keeps stream_size * 4 from overflowing. A stream of 500 bytes
    // starts at 4096, one of 10,000 at 40,000.
    const std::size_t guess =
        stream_size > max_size / 4 ? max_size : std::max(kMinimum, stream_size * 4);
    return std::min(guess, max_size);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t max_size) {
    const Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) {
        return std::nullopt;
    }

    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::vector<std::uint8_t> out(first_guess(stream.size(), max_size));
    std::size_t written = 0;

    for (;;) {
        std::size_t available_out = out.size() - written;
        // Worked out again each round, because the resize below may move the buffer and leave the
        // old pointer dangling.
        std::uint8_t* next_out = out.data() + written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = static_cast<std::size_t>(next_out - out.data());

        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The stream ended; anything after it means the value is not one clean stream.
                if (available_in != 0) {
                    return std::nullopt;
                }
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The buffer already has the largest size allowed and the decoder still has output
                // to give, so the limit would be passed.
                if (out.size() >= max_size) {
                    return std::nullopt;
                }
                out.resize(std::min(max_size, std::max<std::size_t>(out.size() * 2, 1)));
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input was given: truncated
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace runtime::assets
