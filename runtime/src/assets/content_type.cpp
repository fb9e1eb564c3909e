// Content type of a served asset: signatures in the bytes first, then the extension, then a
// look at whether the bytes are text at all.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/assets.hpp"

namespace runtime {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Input too short to hold the prefix at that offset is no match; the check comes first so the
// iterator never passes the end.
bool starts_with(Bytes bytes, std::string_view prefix, std::size_t offset = 0) {
    if (bytes.size() < offset + prefix.size()) {
        return false;
    }
    // char may be signed: without the cast '\x89' would compare as -119 and never equal the byte
    // 137.
    return std::equal(prefix.begin(), prefix.end(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char p, std::uint8_t b) { return static_cast<std::uint8_t>(p) == b; });
}

// The caller must make sure that four bytes exist at offset. The lowest byte comes first, so 28 00
// 00 00 reads as 40.
std::uint32_t read_le32(Bytes bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8U |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16U |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24U;
}

// A format's mark: `magic` at `offset`, and `also` at `also_offset` when given.
struct Signature {
    std::size_t offset;
    std::string_view magic;
    // Read only when `also` is not empty.
    std::size_t also_offset;
    std::string_view also;
    std::string_view type;
};

using namespace std::string_view_literals;

// Formats whose signature leaves no doubt; the first match wins.
constexpr std::array<Signature, 18> kSignatures = {{
    {0, "\x89PNG\r\n\x1A\n"sv, 0, {}, "image/png"},
    {0, "\xFF\xD8\xFF"sv, 0, {}, "image/jpeg"},
    {0, "GIF87a"sv, 0, {}, "image/gif"},
    {0, "GIF89a"sv, 0, {}, "image/gif"},
    {0, "RIFF"sv, 8, "WEBP"sv, "image/webp"},
    {0, "RIFF"sv, 8, "WAVE"sv, "audio/wav"},
    {4, "ftyp"sv, 8, "avif"sv, "image/avif"},
    {4, "ftyp"sv, 8, "avis"sv, "image/avif"},
    {4, "ftyp"sv, 0, {}, "video/mp4"},
    {0, "%PDF-"sv, 0, {}, "application/pdf"},
    {0, "\0asm"sv, 0, {}, "application/wasm"},
    {0, "wOFF"sv, 0, {}, "font/woff"},
    {0, "wOF2"sv, 0, {}, "font/woff2"},
    {0, "OggS\0"sv, 0, {}, "audio/ogg"},
    {0, "\x1A\x45\xDF\xA3"sv, 0, {}, "video/webm"},
    {0, "ID3"sv, 0, {}, "audio/mpeg"},
    {0, "PK\3\4"sv, 0, {}, "application/zip"},
    {0, "\x1F\x8B\x08"sv, 0, {}, "application/gzip"},
}};

std::string_view binary_signature(Bytes b) {
    // Order matters for rows that share a mark: the avif and avis brands stand before the plain
    // "ftyp" row, which would otherwise report them as video/mp4. A RIFF file that is neither WEBP
    // nor WAVE matches no row and goes on to the later checks.
    for (const Signature& s : kSignatures) {
        if (starts_with(b, s.magic, s.offset) &&
            (s.also.empty() || starts_with(b, s.also, s.also_offset))) {
            return s.type;
        }
    }
    // An icon directory: reserved 0, type 1, at least one image.
    if (starts_with(b, "\0\0\1\0"sv) && b.size() >= 6 && (b[4] | b[5]) != 0) {
        return "image/x-icon";
    }
    // A bitmap: "BM", then one of the known info header sizes after the 14-byte file header.
    if (starts_with(b, "BM"sv) && b.size() >= 18) {
        // Two letters alone would also match plain text that begins with "BM". The size field sits
        // at bytes 14 to 17, hence the minimum of 18 bytes above.
        switch (read_le32(b, 14)) {
            case 12:
            case 40:
            case 52:
            case 56:
            case 108:
            case 124:
                return "image/bmp";
            default:
                break;
        }
    }
    return {};
}

// Vertical tab is left out, so looks_like_text counts it as a control byte.
bool is_whitespace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Changes ASCII letters only and does not depend on the locale.
char lower(std::uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// Only the input is lowered, so the prefix must be given in lower case.
bool starts_with_nocase(Bytes b, std::string_view prefix) {
    return b.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), b.begin(),
                      [](char p, std::uint8_t c) { return p == lower(c); });
}

// The markup's first tag, past leading white space and comments, or nothing.
Bytes first_tag(Bytes b) {
    // The bound keeps the work limited: a tag is found behind at most 15 comments, and after the
    // sixteenth the result is empty.
    for (int comments = 0; comments < 16; ++comments) {
        while (!b.empty() && is_whitespace(b.front())) {
            b = b.subspan(1);
        }
        if (!starts_with(b, "<!--")) {
            return b;
        }
        const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        // The search starts behind the four bytes of "<!--", so the opening's own dashes in
        // "<!-->" do not close the comment.
        const std::size_t end = text.find("-->", 4);
        if (end == std::string_view::npos) {
            // A comment that never closes hides whatever follows, so there is no tag to report.
            return {};
        }
        b = b.subspan(end + 3);
    }
    return {};
}

// The start of an HTML document: a doctype or one of the tags pages begin with.
bool looks_like_html(Bytes b) {
    static constexpr std::array<std::string_view, 17> kOpenings = {
        "<!doctype html", "<html", "<head",  "<body",  "<script", "<iframe", "<h1", "<div", "<font",
        "<table",         "<a",    "<style", "<title", "<b",      "<br",     "<p",  "<meta"};
    // An empty result matches no opening below, since each needs at least one byte more than its
    // own length.
    const Bytes tag = first_tag(b);
    for (const std::string_view opening : kOpenings) {
        // The byte after the name must exist and end it, so "<b>" and "<a href" match while
        // "<base>" and "<article>" do not. Input that stops right after "<html" is not accepted
        // either.
        if (starts_with_nocase(tag, opening) && tag.size() > opening.size()) {
            const std::uint8_t next = tag[opening.size()];
            if (next == '>' || is_whitespace(next)) {
                return true;
            }
        }
    }
    return false;
}

// The views returned point at string literals, so they outlive the path passed in.
std::string_view by_extension(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kTypes = {{
        {"avif", "image/avif"},
        {"bmp", "image/bmp"},
        {"cjs", "text/javascript"},
        {"css", "text/css"},
        {"csv", "text/csv"},
        {"gif", "image/gif"},
        {"htm", "text/html"},
        {"html", "text/html"},
        {"ico", "image/x-icon"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"js", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"map", "application/json"},
        {"md", "text/markdown"},
        {"mjs", "text/javascript"},
        {"mp3", "audio/mpeg"},
        {"mp4", "video/mp4"},
        {"oga", "audio/ogg"},
        {"ogg", "audio/ogg"},
        {"otf", "font/otf"},
        {"pdf", "application/pdf"},
        {"png", "image/png"},
        {"svg", "image/svg+xml"},
        {"ttf", "font/ttf"},
        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
        {"wav", "audio/wav"},
        {"webm", "video/webm"},
        {"webmanifest", "application/manifest+json"},
        {"webp", "image/webp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"xml", "application/xml"},
        {"zip", "application/zip"},
    }};
    // Only the last component counts, so the dot in "v1.2/readme" is not taken for the start of an
    // extension.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // "name." has nothing after its dot and yields no type, whereas ".json" counts as having the
    // extension "json".
    if (dot == std::string_view::npos || dot + 1 == name.size()) {
        return {};
    }
    // The table holds lower case and is compared exactly, so "Photo.PNG" has to become "png"
    // first.
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return lower(static_cast<std::uint8_t>(c)); });
    const auto found = std::find_if(kTypes.begin(), kTypes.end(),
                                    [&](const auto& t) { return t.first == extension; });
    return found == kTypes.end() ? std::string_view{} : found->second;
}

// No bytes that text never holds (controls other than white space and escape).
bool looks_like_text(Bytes b) {
    // Bytes from 0x80 up pass, so UTF-8 and older 8-bit text both count as text, while a single
    // zero byte rules it out.
    return std::none_of(b.begin(), b.end(), [](std::uint8_t c) {
        return (c < 0x20 && !is_whitespace(c) && c != 0x1B) || c == 0x7F;
    });
}

}  // namespace

// The order decides conflicts. Bytes that open like an HTML page win over the name, so such a page
// stored as "a.txt" is text/html. The svg and xml checks come after the extension, so an ".svg"
// file that starts with "<?xml" keeps image/svg+xml.
std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view path) {
    if (const std::string_view type = binary_signature(bytes); !type.empty()) {
        return std::string(type);
    }
    if (looks_like_html(bytes)) {
        return "text/html";
    }
    if (const std::string_view type = by_extension(path); !type.empty()) {
        return std::string(type);
    }
    const Bytes tag = first_tag(bytes);
    if (starts_with_nocase(tag, "<svg")) {
        return "image/svg+xml";
    }
    if (starts_with(tag, "<?xml")) {
        return "application/xml";
    }
    // Empty input would pass looks_like_text, as it holds no forbidden byte, so it is excluded
    // here. An empty "a.css" has already got text/css from its name; an empty file without a known
    // extension ends as application/octet-stream.
    if (!bytes.empty() && looks_like_text(bytes)) {
        return "text/plain";
    }
    return "application/octet-stream";
}

}  // namespace runtime
