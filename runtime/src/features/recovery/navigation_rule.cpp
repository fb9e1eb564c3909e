#include "runtime/recovery.hpp"
#include "runtime/url.hpp"

namespace runtime {

bool remote_may_navigate_to(std::string_view url) {
    const auto parsed = parse_url(url);
    if (!parsed)
        return false;
    // The engine gives these the remote page's own rights; anything else (file:, a custom scheme,
    // a scheme handled by another program) is not a place a remote page may take the window.
    return parsed->scheme == "http" || parsed->scheme == "https" || parsed->scheme == "about" ||
           parsed->scheme == "blob" || parsed->scheme == "data";
}

}  // namespace runtime
