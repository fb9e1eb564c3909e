#include "features/browsing/link_status.hpp"

#include <cctype>
#include <vector>

namespace runtime::browsing {
namespace {

// Direction marks, embeddings, overrides and isolates: in an address they would let a page show
// its text in another order than it is (U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
bool reorders_text(const std::string& character) {
    if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xE2U)
        return false;
    const auto second = static_cast<unsigned char>(character[1]);
    const auto third = static_cast<unsigned char>(character[2]);
    if (second == 0x80U)
        return third == 0x8EU || third == 0x8FU || (third >= 0xAAU && third <= 0xAEU);
    return second == 0x81U && third >= 0xA6U && third <= 0xA9U;
}

// Splits UTF-8 into code points' byte runs; a byte that starts no valid sequence becomes U+FFFD.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        if (lead < 0x80U)
            length = 1;
        else if (lead >= 0xC2U && lead <= 0xDFU)
            length = 2;
        else if (lead >= 0xE0U && lead <= 0xEFU)
            length = 3;
        else if (lead >= 0xF0U && lead <= 0xF4U)
            length = 4;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0U) == 0x80U;
        }
        if (!valid) {
            out.emplace_back("\xEF\xBF\xBD");
            ++i;
            continue;
        }
        std::string character(text.substr(i, length));
        const auto code = static_cast<unsigned char>(character[0]);
        const bool c0 = length == 1 && (code < 0x20U || code == 0x7FU);
        const bool c1 =
            length == 2 && code == 0xC2U && static_cast<unsigned char>(character[1]) < 0xA0U;
        out.push_back(c0 || c1 || reorders_text(character) ? std::string("\xEF\xBF\xBD")
                                                           : std::move(character));
        i += length;
    }
    return out;
}

bool is_javascript(std::string_view address) {
    std::size_t start = 0;
    while (start < address.size() && static_cast<unsigned char>(address[start]) <= 0x20U)
        ++start;
    constexpr std::string_view kScheme = "javascript:";
    std::string scheme;
    // Browsers drop tabs and newlines inside a scheme: "java\tscript:" is still a script.
    for (std::size_t i = start; i < address.size() && scheme.size() < kScheme.size(); ++i) {
        const char c = address[i];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return scheme == kScheme;
}

}  // namespace

std::optional<std::string> link_status_text(std::string_view address) {
    if (address.empty() || is_javascript(address))
        return std::nullopt;
    // Bound the work before looking at the text: only the ends of a huge address are shown.
    constexpr std::size_t kEnoughBytes = kMaxLinkStatusChars * 4;
    std::vector<std::string> chars;
    bool cut = false;
    if (address.size() > 2 * kEnoughBytes) {
        auto head = characters(address.substr(0, kEnoughBytes));
        auto tail = characters(address.substr(address.size() - kEnoughBytes));
        chars = std::move(head);
        chars.insert(chars.end(), tail.begin(), tail.end());
        cut = true;
    } else {
        chars = characters(address);
    }
    std::string out;
    if (!cut && chars.size() <= kMaxLinkStatusChars) {
        for (const auto& c : chars)
            out += c;
        return out;
    }
    const std::size_t keep = kMaxLinkStatusChars - 1;  // one character for the ellipsis
    const std::size_t front = (keep * 2) / 3;
    const std::size_t back = keep - front;
    for (std::size_t i = 0; i < front; ++i)
        out += chars[i];
    out += "\xE2\x80\xA6";
    for (std::size_t i = chars.size() - back; i < chars.size(); ++i)
        out += chars[i];
    return out;
}

}  // namespace runtime::browsing
