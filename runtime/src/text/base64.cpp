/*
 * Converts bytes to padded base64 and back, six bits a character, with a character's position in
 * kAlphabet as its value. The decoder's reverse table is built from the same string at compile
 * time, so the two directions cannot drift apart. Decoding appends group by group, so when it
 * returns false `out` may already hold bytes of earlier groups.
 */
#include "text/base64.hpp"

#include <array>

namespace runtime::text {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // becomes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16U) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8U) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += kAlphabet[v & 63U];
    }
    // One or two bytes are left over: "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16U;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6U) & 63U] : '=';
        out += '=';
    }
    return out;
}

bool base64_decode(std::string_view text, std::vector<std::uint8_t>* out) {
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        for (std::size_t i = 0; i < kAlphabet.size(); ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    if (text.size() % 4 != 0)
        return false;
    if (out != nullptr)
        out->reserve(out->size() + text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t chunk = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // A '=' anywhere but the last two places of the last group falls through to the table,
            // where it has no value, and is refused.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
                chunk <<= 6U;
                continue;
            }
            const auto value = table[static_cast<unsigned char>(c)];
            // The padding test refuses a character after a '=', as in "TQ=u".
            if (value < 0 || padding > 0)
                return false;
            chunk = (chunk << 6U) | static_cast<std::uint32_t>(value);
        }
        if (out == nullptr)
            continue;
        out->push_back(static_cast<std::uint8_t>(chunk >> 16U));
        // Each '=' stands for one byte fewer: "TWE=" yields two bytes and "TQ==" one.
        if (padding < 2)
            out->push_back(static_cast<std::uint8_t>(chunk >> 8U));
        if (padding < 1)
            out->push_back(static_cast<std::uint8_t>(chunk));
    }
    return true;
}

}  // namespace runtime::text
