/*
 * Reads version text into a SemVer and writes it back. Parsing works from the end: the build part
 * is cut off first, then the pre-release part, and what remains must be three numbers separated by
 * dots. A malformed piece makes the whole result empty, so a caller never sees a half-filled
 * version.
 */
#include "runtime/semver.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace runtime {
namespace {

// Accepts "0" but not "01", a sign or empty text. A number too large for 64 bits fails through ec,
// and a stray character fails because end stops short of the text's end.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text) {
    if (text.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        const auto part = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty part covers "a..b" as well as a leading or trailing dot: after "a." the next
        // part starts at the text's end and is empty.
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
            })) {
            return false;
        }
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    // Must precede the search for '-', since a build may contain one: "1.0.0+a-b" has the build
    // "a-b" and no pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    // The first dash splits, so later ones stay in the pre-release: "1.0.0-rc-1" gives "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    const auto first = text.find('.');
    const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto major = parse_number(text.substr(0, first));
    const auto minor = parse_number(text.substr(first + 1, second - first - 1));
    const auto patch = parse_number(text.substr(second + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::string SemVer::text() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        out += "-" + pre;
    if (!build.empty())
        out += "+" + build;
    return out;
}

}  // namespace runtime
