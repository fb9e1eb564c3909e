#include "features/browsing/link_status.hpp"

#include <cctype>
#include <vector>

#include "text/invisible.hpp"
#include "text/utf8.hpp"

namespace runtime::browsing {
namespace {

// Splits UTF-8 into code points' byte runs. Each ill-formed sequence, and each character that
// would hide or reorder the address (controls, direction marks, U+FEFF), becomes U+FFFD.
std::vector<std::string> characters(std::string_view bytes) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const text::Utf8Step step = text::decode_utf8(bytes, i);
        if (step.valid && !text::is_invisible_control(step.code))
            out.emplace_back(bytes.substr(i, step.length));
        else
            out.emplace_back(text::kReplacementCharacter);
        i += step.length;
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
