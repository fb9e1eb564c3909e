// Works around WebKitGTK treating every load from a custom URI scheme as cross-origin, even when
// the page asking is on that same scheme and host: without this, fetch() and XMLHttpRequest from
// the application's own pages to their own assets fail with "Load failed". The response names the
// local origin itself, and only it, as allowed. This opens nothing: remote pages cannot load the
// scheme at all (it is registered "local"), and no other origin is named.
//
// Seen with WebKitGTK 2.50.6 (Debian 12: libwebkit2gtk-4.1-0 2.50.6-1~deb12u2). It can go once the
// engine counts a custom-scheme page's requests to its own scheme and host as same-origin;
// Plugins.EveryGrantedCommandAnswersForRealAndNeighboursAreRefused (its page fetches its own
// images) shows whether it is still needed.
#pragma once

#include <libsoup/soup.h>

#include <string>

namespace runtime::gtk {

inline void allow_own_origin(SoupMessageHeaders* headers, const std::string& scheme,
                             const std::string& host) {
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin",
                                 (scheme + "://" + host).c_str());
}

}  // namespace runtime::gtk
