/*
 * Answers a web context's requests for one custom URI scheme from a function in this process.
 * Registration hands WebKit a record of the scheme, the host and that function; each request comes
 * back with the record, has its host compared, and is answered with what the function returns for
 * its path. A request for another host gets a 404 built by the same route, so it carries the same
 * origin header as a real answer.
 */
#include "platform/gtk/local_scheme.hpp"

#include <libsoup/soup.h>

#include <memory>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/own_origin_cors.hpp"
#include "text/reason_phrase.hpp"

namespace runtime::gtk {
namespace {

// The strings are the registration's own copies, while `serve` is borrowed and is called anew for
// each request to the right host.
struct SchemeData {
    std::string scheme;
    std::string host;
    const AssetServer* serve;
};

void finish(WebKitURISchemeRequest* request, const SchemeData& scheme,
            const AssetResponse& answer) {
    // Copies the body, because WebKit may still be reading the stream after `answer` has gone.
    const GBytesPtr bytes{g_bytes_new(answer.body.data(), answer.body.size())};
    GObjectPtr<GInputStream> stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                          std::string(text::reason_phrase(answer.status)).c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    for (const auto& [name, value] : answer.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Comes after the answer's own headers because it replaces: an Access-Control-Allow-Origin set
    // by the server function gives way to the local origin.
    allow_own_origin(headers, scheme.scheme, scheme.host);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* scheme = static_cast<const SchemeData*>(data);
    // The encoded flag keeps percent escapes, so a request for "/a%20b" passes "/a%20b" to the
    // server function, not "/a b".
    const GUriPtr uri{
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)};
    const std::string host =
        uri && g_uri_get_host(uri.get()) != nullptr ? g_uri_get_host(uri.get()) : "";
    const std::string path = uri ? g_uri_get_path(uri.get()) : "/";

    if (host != scheme->host) {
        const std::string text = "unknown host: " + host;
        finish(request, *scheme,
               {404, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end()), {}});
        return;
    }
    finish(request, *scheme, (*scheme->serve)(path));
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           const std::string& host, const AssetServer* serve) {
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), on_request,
        give_to_glib(std::make_unique<SchemeData>(SchemeData{scheme, host, serve})),
        take_back<SchemeData>);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace runtime::gtk
