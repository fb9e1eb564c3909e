// Classifies the address of a requesting page as the application's own (local) or remote.
#include <algorithm>
#include <cctype>

#include "runtime/acl.hpp"

namespace runtime::acl {
namespace {

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool is_web_scheme(std::string_view scheme) {
    return same_text_ignoring_case(scheme, "http") || same_text_ignoring_case(scheme, "https");
}

// The path lies at or below `base`, at a segment boundary.
bool path_under(std::string_view base, std::string_view path) {
    if (!path.starts_with(base))
        return false;
    return base.empty() || base.ends_with('/') || path.size() == base.size() ||
           path[base.size()] == '/';
}

}  // namespace

RequestOrigin OriginRule::classify(std::string_view page_url) const {
    RequestOrigin origin{OriginKind::Remote, std::string(page_url)};
    const std::optional<Url> url = parse_url(page_url);
    if (!url || !url->has_authority())
        return origin;

    // (a) The local origin itself: its http and https forms are one origin, so an http(s)
    // request matches whichever form its own scheme names.
    const bool local_scheme_matches = is_web_scheme(local_scheme)
                                          ? is_web_scheme(url->scheme)
                                          : same_text_ignoring_case(url->scheme, local_scheme);
    // An explicit port names another server (on Windows "*.localhost" reaches loopback, where
    // any local program may listen), so the local origin never carries one.
    if (!local_scheme.empty() && local_scheme_matches && !url->port &&
        same_text_ignoring_case(url->host, local_host)) {
        origin.kind = OriginKind::Local;
        return origin;
    }

    // (b) Under the application's base address.
    if (base && url->scheme == base->scheme && url->host == base->host && url->port == base->port &&
        path_under(base->path, url->path)) {
        origin.kind = OriginKind::Local;
        return origin;
    }

    // (c) A registered protocol's own host, "<protocol>.localhost", with the local scheme.
    constexpr std::string_view kLocalhostSuffix = ".localhost";
    if (protocol_hosts && !local_scheme.empty() && !url->port &&
        same_text_ignoring_case(url->scheme, local_scheme) &&
        url->host.ends_with(kLocalhostSuffix)) {
        const std::string_view name =
            std::string_view(url->host).substr(0, url->host.size() - kLocalhostSuffix.size());
        const bool registered =
            std::any_of(protocols.begin(), protocols.end(),
                        [&](const std::string& p) { return same_text_ignoring_case(p, name); });
        if (!name.empty() && registered)
            origin.kind = OriginKind::Local;
    }
    return origin;
}

}  // namespace runtime::acl
