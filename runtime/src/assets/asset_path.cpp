// Request path → prepared path → asset key.
#include <optional>
#include <string>
#include <string_view>

#include "assets/utf8_lossy.hpp"
#include "runtime/assets.hpp"

namespace runtime {
namespace {

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hex_value(text[i + 1]);
            const auto low = hex_value(text[i + 2]);
            if (high && low) {
                bytes.push_back(static_cast<char>((*high << 4) | *low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

}  // namespace

std::string prepare_asset_path(std::string_view request_path) {
    if (request_path.ends_with('/')) {
        request_path.remove_suffix(1);
    }
    std::string path = assets::utf8_lossy(percent_decode(request_path));
    if (path.empty()) {
        return "index.html";
    }
    if (path.front() == '/') {
        path.erase(0, 1);
    }
    return path;
}

std::string asset_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view component =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        if (!component.empty()) {
            key.push_back('/');
            key.append(component);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return key.empty() ? std::string("/") : key;
}

}  // namespace runtime
