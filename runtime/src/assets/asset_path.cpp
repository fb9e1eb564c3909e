// Request path → prepared path → asset key.
#include <string>
#include <string_view>

#include "runtime/assets.hpp"
#include "text/percent.hpp"
#include "text/utf8.hpp"

namespace runtime {

// One trailing slash is cut before decoding, so only a literal one counts. "/docs/" gives "docs";
// "/" is empty by then and gives "index.html".
std::string prepare_asset_path(std::string_view request_path) {
    if (request_path.ends_with('/')) {
        request_path.remove_suffix(1);
    }
    std::string path = text::utf8_lossy(text::percent_decode(request_path));
    if (path.empty()) {
        return "index.html";
    }
    if (path.front() == '/') {
        path.erase(0, 1);
    }
    return path;
}

// Both kinds of slash separate components and empty components vanish, so "a//b\c" and "/a/b/c/"
// both give "/a/b/c".
std::string asset_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    // A path ending in a separator brings start to path.size(), where the search finds nothing and
    // the loop breaks.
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
