/*
 * Checks and repairs UTF-8 with one shared step that measures the sequence at a position. A
 * positive length is a valid sequence to keep or skip, a negative one is the number of bytes to
 * replace. Since the length is never zero, both loops move forward on every round and end on any
 * input.
 */
#include "assets/utf8_lossy.hpp"

#include <cstddef>
#include <cstdint>

namespace runtime::assets {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or the length of its maximal ill-formed
// prefix as a negative number (at least one byte).
int sequence_length(std::string_view bytes, std::size_t at) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // fail the range checks.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    int length = 0;
    std::uint8_t low = 0x80;  // allowed range of the second byte
    std::uint8_t high = 0xBF;
    // C0 and C1 are missing because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        // A stray continuation byte or a lead that can never occur stands alone, so exactly one
        // byte is replaced.
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        const std::size_t index = at + static_cast<std::size_t>(i);
        if (index >= bytes.size()) {
            // The input ends inside a sequence: F0 9F 98 at the end gives -3, one replacement for
            // all three bytes.
            return -i;
        }
        const std::uint8_t next = byte(index);
        const std::uint8_t min = i == 1 ? low : std::uint8_t{0x80};
        const std::uint8_t max = i == 1 ? high : std::uint8_t{0xBF};
        if (next < min || next > max) {
            // The offending byte is not counted, as it may start a sequence of its own: E2 82 41
            // gives -2, and the 41 is then read as "A". For ED A0 80 the second byte already
            // fails, so each of the three bytes is replaced separately.
            return -i;
        }
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = sequence_length(bytes, at);
        if (length < 0) {
            return false;
        }
        at += static_cast<std::size_t>(length);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = sequence_length(bytes, at);
        if (length > 0) {
            out.append(bytes.substr(at, static_cast<std::size_t>(length)));
            at += static_cast<std::size_t>(length);
        } else {
            out.append(kReplacement);
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

}  // namespace runtime::assets
