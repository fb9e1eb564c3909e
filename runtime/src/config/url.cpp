/*
 * Splits an address into its parts and joins them again in a normalised form: scheme and host in
 * lower case, default ports dropped, control characters percent-encoded. parse_url works inwards,
 * taking the scheme, then cutting off fragment and query, then separating authority from path. It
 * records whether "//" was there, and text() relies on that to write an address such as "mailto:x"
 * back without slashes.
 */
#include "runtime/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace runtime {
namespace {

// The cast matters: passing a negative char to std::tolower is undefined behaviour, and bytes from
// 0x80 up are negative where char is signed.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string to_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool is_scheme_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool is_forbidden_host_char(char c) {
    constexpr std::string_view forbidden = " #%/:<>?@[\\]^|\t\r\n";
    return forbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20;
}

// Also tells parse_url which schemes require "//". A scheme with no entry keeps whatever port it
// is given.
std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80U;
    if (scheme == "https" || scheme == "wss")
        return 443U;
    if (scheme == "ftp")
        return 21U;
    return std::nullopt;
}

// Controls, space and DEL inside a path, query or fragment are written percent-encoded.
std::string encode_controls(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (const char c : part) {
        const auto byte = static_cast<unsigned char>(c);
        // A space (0x20) becomes "%20" and DEL "%7F", high four bits first. An existing '%' is
        // left alone, so text that is already encoded is not encoded twice.
        if (byte <= 0x20 || byte == 0x7F) {
            constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[byte >> 4U];
            out += hex[byte & 0xFU];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<Url> parse_url(std::string_view input) {
    // Tabs and line breaks anywhere are not part of an address, as browsers read it.
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r')
            cleaned += c;
    }
    // A view into cleaned, as are the pieces cut from it below; cleaned must stay unchanged until
    // they have been copied into url.
    std::string_view text = cleaned;
    // Leading and trailing C0 controls and spaces are not part of an address.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view scheme = text.substr(0, colon);
    // The scheme has at least one character here, since a colon at position 0 has already
    // returned. It must start with a letter, so "1a:x" is refused.
    if (std::isalpha(static_cast<unsigned char>(scheme.front())) == 0 ||
        !std::all_of(scheme.begin(), scheme.end(), is_scheme_char)) {
        return std::nullopt;
    }

    Url url;
    url.scheme = to_lower(scheme);
    std::string_view rest = text.substr(colon + 1);

    // The fragment goes before the query because a '?' after '#' belongs to the fragment: "#b?c"
    // is the fragment "b?c" with no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode_controls(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.query = encode_controls(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    // "file" is named separately because it has no default port.
    const bool special = default_port(url.scheme).has_value() || url.scheme == "file";
    const bool slashes = rest.starts_with("//");
    if (special && !slashes)
        return std::nullopt;  // "http:foo" is not an absolute address

    if (slashes) {
        url.has_authority_ = true;
        rest.remove_prefix(2);
        const auto path_start = rest.find('/');
        std::string_view authority = rest.substr(0, path_start);
        rest = path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);

        // The last '@' ends the credentials, so "a@b@host" leaves "host". They are dropped, and
        // only the flag remembers them.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);  // credentials are not part of the origin
            url.has_user_info_ = true;
        }
        std::string_view host = authority;
        // A bracketed host contains colons of its own, so the port is looked for only after the
        // bracket: "[::1]:8080" gives the host "[::1]" and ":8080". From here on, authority holds
        // just the port with its colon, or nothing.
        if (host.starts_with('[')) {
            const auto close = host.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            const std::string_view after = host.substr(close + 1);
            host = host.substr(0, close + 1);
            if (!after.empty()) {
                if (!after.starts_with(':'))
                    return std::nullopt;
                authority = after;
            } else {
                authority = {};
            }
        } else if (const auto port_colon = host.rfind(':'); port_colon != std::string_view::npos) {
            authority = host.substr(port_colon);
            host = host.substr(0, port_colon);
        } else {
            authority = {};
        }
        // A colon with no digits after it counts as no port.
        if (authority.starts_with(':') && authority.size() > 1) {
            unsigned port = 0;
            const auto digits = authority.substr(1);
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), port);
            if (ec != std::errc{} || end != digits.data() + digits.size() || port > 65535U)
                return std::nullopt;
            if (default_port(url.scheme) != port)
                url.port = port;
        }
        // Runs after the port is split off, so a colon still in an unbracketed host, as in
        // "a:b:80", is refused.
        if (!host.starts_with('[') &&
            std::any_of(host.begin(), host.end(), is_forbidden_host_char)) {
            return std::nullopt;
        }
        if (host.empty() && special && url.scheme != "file")
            return std::nullopt;
        url.host = to_lower(host);
        url.path = rest.empty() && special ? "/" : encode_controls(rest);
    } else {
        url.path = encode_controls(rest);
    }
    return url;
}

std::string Url::origin() const {
    std::string out = scheme + "://" + host;
    if (port)
        out += ":" + std::to_string(*port);
    return out;
}

std::string Url::text() const {
    std::string out = scheme + ":";
    if (has_authority_) {
        out += "//" + host;
        if (port)
            out += ":" + std::to_string(*port);
    }
    out += path;
    if (!query.empty())
        out += "?" + query;
    if (!fragment.empty())
        out += "#" + fragment;
    return out;
}

}  // namespace runtime
