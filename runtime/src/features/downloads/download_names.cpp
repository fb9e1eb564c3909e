#include "runtime/download_names.hpp"

#include <algorithm>
#include <cstdint>

#include "text/invisible.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace runtime {
namespace {

// Longest tail (dot included) still taken for an extension; anything longer is part of the stem.
constexpr std::size_t kExtensionMax = 16;

// Valid UTF-8 only, without the characters a file name should not carry.
std::string clean_characters(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const text::Utf8Step step = text::decode_utf8(bytes, i);
        if (step.valid && !text::is_invisible_control(step.code))
            out.append(bytes.substr(i, step.length));
        i += step.length;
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
    const std::string name =
        trimmed(last_component(clean_characters(text::percent_decode(suggested))));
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
