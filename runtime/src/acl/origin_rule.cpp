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

// The local origin's http and https forms are one origin, so an http(s) address matches
// whichever form its own scheme names.
bool in_scheme_of(std::string_view local_scheme, std::string_view scheme) {
    return is_web_scheme(local_scheme) ? is_web_scheme(scheme)
                                       : same_text_ignoring_case(scheme, local_scheme);
}

}  // namespace

bool OriginRule::names_local_host(std::string_view address) const {
    const std::optional<Url> url = parse_url(address);
    if (!url || !url->has_authority() || local_scheme.empty() ||
        !in_scheme_of(local_scheme, url->scheme))
        return false;
    std::string_view host = url->host;
    while (host.ends_with('.'))
        host.remove_suffix(1);
    return same_text_ignoring_case(host, local_host);
}

bool OriginRule::allows_navigation(std::string_view current, std::string_view target,
                                   bool by_program) const {
    const bool local_target = classify(target).kind == OriginKind::Local;
    if (!local_target)
        return !names_local_host(target);
    return by_program || classify(current).kind == OriginKind::Local;
}

RequestOrigin OriginRule::classify(std::string_view page_url) const {
    RequestOrigin origin{OriginKind::Remote, std::string(page_url)};
    const std::optional<Url> url = parse_url(page_url);
    if (!url || !url->has_authority())
        return origin;

    // (a) The local origin itself, in the form its own scheme names.
    // An explicit port names another server (on Windows "*.localhost" reaches loopback, where
    // any local program may listen), so the local origin never carries one. Nor does it carry
    // user info: the engine's request filter matches the whole address, user info included, so
    // "http://x@<local host>/" is never served by the program and goes to loopback instead.
    // (A custom scheme is served whole by the program, user info or not.)
    const bool foreign_user_info = url->has_user_info() && is_web_scheme(url->scheme);
    if (!local_scheme.empty() && in_scheme_of(local_scheme, url->scheme) && !url->port &&
        !foreign_user_info && same_text_ignoring_case(url->host, local_host)) {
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
    if (protocol_hosts && !local_scheme.empty() && !url->port && !foreign_user_info &&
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
