// How bridge text travels between the native side and one document on WebView2.
//
// Out of the page: the relay (webview2_relay.js) posts "<nonce>:<ticket>:<text>", where the nonce
// is made afresh by every document's relay and the ticket numbers that document's calls.
//
// Into the page: the engine runs a script in whatever top document it has when the script
// arrives, which after a navigation is the next document (remote or local). So the script that
// carries an answer or an event does nothing unless the document has the sender's origin
// (`location` cannot be redefined by a page), and then hands the text to that document's relay,
// which takes it only with its own nonce. Ticket 0 carries an event.
//
// No platform header: the Linux unit tests run these scripts in a JavaScript engine.
#pragma once

#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/url.hpp"

namespace runtime::win32 {

constexpr std::size_t kNonceLength = 32;  // 128 bits in lower-case hex

struct Envelope {
    std::string nonce;
    std::uint64_t ticket = 0;
    std::string_view text;  // the bridge message, as the page bridge wrote it
};

// The parts of a message the relay posted; nothing for text that is not one.
inline std::optional<Envelope> open_envelope(std::string_view message) {
    if (message.size() < kNonceLength + 2 || message[kNonceLength] != ':')
        return std::nullopt;
    Envelope envelope;
    envelope.nonce = std::string(message.substr(0, kNonceLength));
    for (const char c : envelope.nonce) {
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f'))
            return std::nullopt;
    }
    const std::string_view rest = message.substr(kNonceLength + 1);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 15)
        return std::nullopt;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + colon, envelope.ticket);
    if (error != std::errc{} || end != rest.data() + colon || envelope.ticket == 0)
        return std::nullopt;
    envelope.text = rest.substr(colon + 1);
    return envelope;
}

// The origin as a page of that address reads it from `location.origin`.
inline std::string page_origin(std::string_view address) {
    const auto url = parse_url(address);
    if (!url || !url->has_authority() || url->host.empty() ||
        (url->scheme != "http" && url->scheme != "https")) {
        return "null";
    }
    return url->origin();
}

// The script that hands `text` to the document of `origin` whose relay made `nonce`: the answer
// of call `ticket` (`failed`: a delivery error the call rejects with), or an event (ticket 0).
// The arguments are one JSON array literal at the end, called directly: a page cannot see them
// through a replaced Function.prototype.call/apply.
inline std::string delivery_script(std::string_view origin, std::string_view nonce,
                                   std::uint64_t ticket, std::string_view text, bool failed) {
    const nlohmann::json arguments = {origin, nonce, ticket, text, failed};
    return "(function (a) {\n"
           "  if (location.origin !== a[0]) return;\n"
           "  const relay = window.__bridgeRelay;\n"
           "  if (typeof relay === 'function') relay(a[1], a[2], a[3], a[4]);\n"
           "})(" +
           arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace runtime::win32
