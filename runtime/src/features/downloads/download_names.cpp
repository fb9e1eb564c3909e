#include "runtime/download_names.hpp"

#include <algorithm>
#include <cstdint>

namespace runtime {
namespace {

// Longest tail (dot included) still taken for an extension; anything longer is part of the stem.
constexpr std::size_t kExtensionMax = 16;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool unwanted(std::uint32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) ||  // control characters
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) ||  // text-direction marks, which disguise extensions
           code == 0xFEFF;
}

// Valid UTF-8 only, without the characters a file name should not carry.
std::string clean_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (valid) {
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            valid = !(length == 3 && code < 0x800) &&
                    !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
                    !(code >= 0xD800 && code <= 0xDFFF);
        }
        if (!valid) {
            ++i;
            continue;
        }
        if (!unwanted(code))
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string last_component(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t cut = text.find_last_of("/\\", end - 1);
        const std::size_t begin = cut == std::string::npos ? 0 : cut + 1;
        if (begin < end)
            return text.substr(begin, end - begin);
        if (cut == std::string::npos)
            break;
        end = cut;
    }
    return {};
}

std::string trimmed(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(". \t");
    if (begin == std::string::npos)
        return {};
    const std::size_t end = text.find_last_not_of(". \t");
    return text.substr(begin, end - begin + 1);
}

// The byte count at most `limit` that does not cut a UTF-8 sequence.
std::size_t utf8_fit(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    return cut;
}

std::size_t extension_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kExtensionMax)
        return name.size();
    return dot;
}

// `stem` + `middle` + `extension`, the stem cut so the whole fits kDownloadNameMax.
std::string fitted(std::string_view stem, std::string_view middle, std::string_view extension) {
    const std::size_t room =
        kDownloadNameMax - std::min(kDownloadNameMax, middle.size() + extension.size());
    std::string out(stem.substr(0, utf8_fit(stem, room)));
    out.append(middle);
    out.append(extension);
    return out;
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
    const std::string name = trimmed(last_component(clean_characters(percent_decoded(suggested))));
    if (name.empty())
        return std::string(kDefaultDownloadName);
    const std::size_t dot = extension_start(name);
    return fitted(std::string_view(name).substr(0, dot), "", std::string_view(name).substr(dot));
}

std::string download_folder(const std::optional<std::string>& configured, const std::string& home) {
    const auto without_slash = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    if (configured && !configured->empty() && configured->front() == '/' &&
        without_slash(*configured) != without_slash(home)) {
        return without_slash(*configured);
    }
    return without_slash(home) + "/Downloads";
}

std::string numbered_download_name(std::string_view name, unsigned n) {
    const std::size_t dot = extension_start(name);
    const std::string middle = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
    return fitted(name.substr(0, dot), middle, name.substr(dot));
}

std::string partial_download_name(std::string_view name, unsigned n) {
    // Hidden, so a file chooser neither lists it nor completes a suggested name to it; a
    // sanitised name never starts with a dot, so no download can be offered this name.
    return "." + numbered_download_name(name, n) + ".part";
}

}  // namespace runtime
