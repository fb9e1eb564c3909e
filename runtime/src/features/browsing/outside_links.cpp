#include "features/browsing/outside_links.hpp"

#include "runtime/url.hpp"

namespace runtime::browsing {
namespace {

// The schemes the window shows itself: the web's, the engine's own and the local origin's.
bool shown_in_window(const Url& url, std::string_view local_scheme) {
    const std::string& scheme = url.scheme;
    return scheme == "http" || scheme == "https" || scheme == "about" || scheme == "blob" ||
           scheme == "data" || scheme == "javascript" || scheme == "file" || scheme == local_scheme;
}

}  // namespace

NavigationOutside navigation_outside(const Navigation& navigation, std::string_view local_scheme) {
    const auto url = parse_url(navigation.target);
    if (!url || shown_in_window(*url, local_scheme) || navigation.redirect)
        return NavigationOutside::stays;
    return navigation.user_gesture ? NavigationOutside::offer : NavigationOutside::refuse;
}

bool opens_link_outside(std::string_view link, std::string_view app_address,
                        std::string_view local_scheme) {
    const auto url = parse_url(link);
    if (!url)
        return false;
    if (!shown_in_window(*url, local_scheme))
        return true;
    // The engine's own addresses and local files keep the window's rules.
    if (!url->has_authority() || url->scheme == "file")
        return false;
    const auto app = parse_url(app_address);
    return !app || url->origin() != app->origin();
}

}  // namespace runtime::browsing
