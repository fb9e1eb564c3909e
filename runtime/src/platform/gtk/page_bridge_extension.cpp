// The web-process half of the script bridge, a module the engine loads into every web process.
// It gives the top frame's page world one native function that sends a request to the UI process
// as a user message with reply and hands the answer back. Frames other than the top frame, and
// other script worlds, get nothing; the UI process takes the sender's address from what it knows
// itself, never from this side.
#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/page_bridge_channel.hpp"

namespace {

using runtime::gtk::kBridgeUserMessage;
using runtime::gtk::kMaxForwardedRequestBytes;
using runtime::gtk::kPageSendFunction;

WebKitWebExtension* g_extension = nullptr;

constexpr const char* kContextKey = "runtime-bridge-context";

// Calls the page's `done` with the answer, or with the reason and `true` when there is none.
void finish(JSCValue* done, const char* text, bool failed) {
    JSCValue* result = failed ? jsc_value_function_call(done, G_TYPE_STRING, text, G_TYPE_BOOLEAN,
                                                        TRUE, G_TYPE_NONE)
                              : jsc_value_function_call(done, G_TYPE_STRING, text, G_TYPE_NONE);
    if (result != nullptr)
        g_object_unref(result);
    jsc_context_clear_exception(jsc_value_get_context(done));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    JSCValue* done = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (reply == nullptr) {
        finish(done, error != nullptr ? error->message : "the bridge message was not answered",
               true);
        if (error != nullptr)
            g_error_free(error);
    } else {
        GVariant* answer = webkit_user_message_get_parameters(reply);
        if (answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE_STRING)) {
            finish(done, g_variant_get_string(answer, nullptr), false);
        } else {
            finish(done, "the bridge answer was not text", true);
        }
        g_object_unref(reply);
    }
    g_object_unref(done);
}

// A request that is no string reaches the UI process as empty text, which the core refuses with
// its own error; one longer than the core reads is cut to just past that bound.
GVariant* request_bytes(JSCValue* text) {
    if (!jsc_value_is_string(text))
        return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, "", 0, TRUE, nullptr, nullptr);
    GBytes* whole = jsc_value_to_string_as_bytes(text);
    gsize size = 0;
    g_bytes_get_data(whole, &size);
    if (size > kMaxForwardedRequestBytes) {
        GBytes* cut = g_bytes_new_from_bytes(whole, 0, kMaxForwardedRequestBytes);
        g_bytes_unref(whole);
        whole = cut;
    }
    GVariant* bytes = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, whole, TRUE);
    g_bytes_unref(whole);
    return bytes;
}

// `__bridgeSend(text, done)`: the page id rides in the function's data, so a call after its page
// is gone finds no page and does nothing.
void send(JSCValue* text, JSCValue* done, gpointer data) {
    const guint64 page_id = *static_cast<const guint64*>(data);
    JSCContext* context = jsc_value_get_context(text);
    if (!jsc_value_is_function(done)) {
        jsc_context_throw(context, "bridge send: the second argument must be a function");
        return;
    }
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
    if (page == nullptr)
        return;
    WebKitUserMessage* message = webkit_user_message_new(kBridgeUserMessage, request_bytes(text));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer /*data*/) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* page_id = g_new(guint64, 1);
    *page_id = webkit_web_page_get_id(page);
    JSCValue* function =
        jsc_value_new_function(context, kPageSendFunction, G_CALLBACK(send), page_id, g_free,
                               G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
    jsc_context_set_value(context, kPageSendFunction, function);
    g_object_unref(function);
    // The page holds the document's script context until its next document. Left to the values
    // of one call, the context would be made again for every call, and each time it went the
    // engine would count the whole document as abandoned and collect garbage in full.
    g_object_set_data_full(G_OBJECT(page), kContextKey, context, g_object_unref);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    // Only the page's own world: the engine's isolated worlds keep their own globals.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
