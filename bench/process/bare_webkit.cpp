// The baseline of the process benchmarks: a bare WebKitGTK 4.1 program, no runtime code. One
// 1280×800 window shows the bench page, served from memory on the custom scheme "app" (secure
// and local, as the runtime registers its own), and a message handler with reply in the page's
// world echoes each string it is sent.
//
//   bare_webkit --url app://localhost/bench.html[?...] --marks <file>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <string_view>

#include "mark_log.hpp"

namespace embedded {
extern const std::string_view bench_page_html;
}

namespace {

constexpr const char* kTitle = "process bench";

// Answers requests for the "app" scheme. The comparison is on the path alone, so a query after
// bench.html still gets the page; any other path ends in a not-found error.
void serve(WebKitURISchemeRequest* request, gpointer /*data*/) {
    if (g_strcmp0(webkit_uri_scheme_request_get_path(request), "/bench.html") != 0) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const std::string_view page = embedded::bench_page_html;
    // g_bytes_new copies the page, and the stream takes its own reference to the bytes, so this
    // one can be dropped at once.
    GBytes* bytes = g_bytes_new(page.data(), page.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Takes the time before any other work, so the mark is the arrival and not the end of the
// conversion. Returning TRUE tells WebKit that the reply is dealt with here.
gboolean echo(WebKitUserContentManager* /*manager*/, JSCValue* message,
              WebKitScriptMessageReply* reply, gpointer data) {
    auto* marks = static_cast<process_bench::MarkLog*>(data);
    marks->mark();
    char* text = jsc_value_to_string(message);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    // The file is written only after the answer has been handed over, which keeps disk work out of
    // that reply. "done" is marked like any other message: three messages and then "done" give
    // four lines.
    if (std::strcmp(text, "done") == 0)
        marks->write();
    g_free(text);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string url = process_bench::flag(argc, argv, "url", "app://localhost/bench.html");
    // The signal handler below gets a pointer to this object. It lives until main returns, after
    // gtk_main has ended.
    process_bench::MarkLog marks(process_bench::flag(argc, argv, "marks"));

    gtk_init(nullptr, nullptr);

    WebKitWebContext* context = webkit_web_context_new();
    // Registered on the context before the view loads its address; without it WebKit would not
    // know how to load app: pages.
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_local(security, "app");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name here and the detail after "::" in the signal must agree, or echo is not called.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(echo), &marks);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The context and the content manager can only be set while the view is constructed, hence
    // g_object_new with properties.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);

    gtk_main();
    g_object_unref(content);
    g_object_unref(context);
    return 0;
}
