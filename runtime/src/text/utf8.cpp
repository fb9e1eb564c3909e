/*
 * Decodes UTF-8 one sequence at a time. The validity check and the lossy copy both loop over
 * decode_utf8 and advance by the length it returns, which is at least 1 even for an invalid step,
 * so the loops end.
 */
#include "text/utf8.hpp"

#include <cstdint>

namespace runtime::text {

Utf8Step decode_utf8(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    char32_t code = 0;
    std::uint8_t low = 0x80;  // allowed range of the second byte
    std::uint8_t high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they end in the last branch with stray
    // continuation bytes and leads above F4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
        if (lead == 0xF0) {
            // A smaller second byte would spell a value below U+10000 in four bytes.
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return {0, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) {
            return {0, i, false};
        }
        const std::uint8_t next = byte(at + i);
        const std::uint8_t min = i == 1 ? low : std::uint8_t{0x80};
        const std::uint8_t max = i == 1 ? high : std::uint8_t{0xBF};
        if (next < min || next > max) {
            // The offending byte is not counted, so the next step starts on it: E2 82 41 gives an
            // invalid step of 2, then a valid "A".
            return {0, i, false};
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        code = (code << 6U) | (next & 0x3FU);
    }
    return {code, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Utf8Step step = decode_utf8(bytes, at);
        if (!step.valid) {
            return false;
        }
        at += step.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Exact for valid input; a replaced single byte grows to three, so the string may still have
    // to grow.
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Utf8Step step = decode_utf8(bytes, at);
        out.append(step.valid ? bytes.substr(at, step.length) : kReplacementCharacter);
        at += step.length;
    }
    return out;
}

}  // namespace runtime::text
