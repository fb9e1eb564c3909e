// The web-process half of the script bridge, a module the engine loads into every web process.
// It gives the top frame's page world one native function that sends a request to the UI process
// as a user message with reply and hands the answer back. Frames other than the top frame, and
// other script worlds, get nothing; the UI process takes the sender's address from what it knows
// itself, never from this side.
//
// The function speaks the engine's C interface to its script values, not the GObject one: that
// one wraps every value a call touches in an object of its own, and those wrappers were most of
// what a call cost here beyond the engine's own message-with-reply.
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/gtk/bridge_channel.hpp"

namespace {

using runtime::gtk::kBridgeUserMessage;
using runtime::gtk::kMaxForwardedRequestBytes;
using runtime::gtk::kPageSendFunction;

WebKitWebExtension* g_extension = nullptr;
JSClassRef g_send_class = nullptr;

constexpr const char* kContextKey = "runtime-bridge-context";

// The longest UTF-8 sequence of one character: converting into this much room past the bound
// still fills the bound when the text is longer.
constexpr std::size_t kWidestCharacter = 4;

// One call on its way: the page's `done` and its document, both held until the answer.
struct PendingCall {
    JSGlobalContextRef context;
    JSObjectRef done;

    PendingCall(JSGlobalContextRef held_context, JSObjectRef held_done)
        : context(JSGlobalContextRetain(held_context)), done(held_done) {
        JSValueProtect(context, done);
    }
    ~PendingCall() {
        JSValueUnprotect(context, done);
        JSGlobalContextRelease(context);
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
};

// Calls the page's `done` with the answer, or with the reason and `true` when there is none. What
// `done` throws stays in the page's own code.
void finish(const PendingCall& call, const char* text, bool failed) {
    JSStringRef string = JSStringCreateWithUTF8CString(text);
    const JSValueRef arguments[] = {JSValueMakeString(call.context, string),
                                    JSValueMakeBoolean(call.context, true)};
    JSStringRelease(string);
    JSValueRef thrown = nullptr;
    JSObjectCallAsFunction(call.context, call.done, nullptr, failed ? 2 : 1, arguments, &thrown);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (reply == nullptr) {
        finish(*call, error != nullptr ? error->message : "the bridge message was not answered",
               true);
        if (error != nullptr)
            g_error_free(error);
        return;
    }
    GVariant* answer = webkit_user_message_get_parameters(reply);
    if (answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE_STRING)) {
        finish(*call, g_variant_get_string(answer, nullptr), false);
    } else {
        finish(*call, "the bridge answer was not text", true);
    }
    g_object_unref(reply);
}

// A request that is no string reaches the UI process as empty text, which the core refuses with
// its own error; one longer than the core reads is cut to just past that bound, and no more of it
// is converted than that.
GVariant* request_bytes(JSContextRef context, JSValueRef text) {
    if (!JSValueIsString(context, text))
        return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, "", 0, TRUE, nullptr, nullptr);
    JSStringRef string = JSValueToStringCopy(context, text, nullptr);
    const std::size_t room = std::min(JSStringGetMaximumUTF8CStringSize(string),
                                      kMaxForwardedRequestBytes + kWidestCharacter + 1);
    auto* buffer = static_cast<char*>(g_malloc(room));
    const std::size_t written = JSStringGetUTF8CString(string, buffer, room);
    JSStringRelease(string);
    const std::size_t size = std::min(written > 0 ? written - 1 : 0, kMaxForwardedRequestBytes);
    return g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, buffer, size, TRUE, g_free, buffer);
}

// `__bridgeSend(text, done)`: the page id rides in the function's private data, so a call after
// its page is gone finds no page and does nothing.
JSValueRef send(JSContextRef context, JSObjectRef function, JSObjectRef /*self*/, std::size_t count,
                const JSValueRef arguments[], JSValueRef* exception) {
    const JSValueRef undefined = JSValueMakeUndefined(context);
    const JSValueRef done = count > 1 ? arguments[1] : undefined;
    JSObjectRef callback =
        JSValueIsObject(context, done) ? JSValueToObject(context, done, nullptr) : nullptr;
    if (callback == nullptr || !JSObjectIsFunction(context, callback)) {
        JSStringRef reason =
            JSStringCreateWithUTF8CString("bridge send: the second argument must be a function");
        const JSValueRef message = JSValueMakeString(context, reason);
        JSStringRelease(reason);
        *exception = JSObjectMakeError(context, 1, &message, nullptr);
        return undefined;
    }
    const auto page_id =
        static_cast<guint64>(reinterpret_cast<std::uintptr_t>(JSObjectGetPrivate(function)));
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, page_id);
    if (page == nullptr)
        return undefined;
    WebKitUserMessage* message = webkit_user_message_new(
        kBridgeUserMessage, request_bytes(context, count > 0 ? arguments[0] : undefined));
    webkit_web_page_send_message_to_view(
        page, message, nullptr, on_reply,
        new PendingCall(JSContextGetGlobalContext(context), callback));
    return undefined;
}

void release_context(gpointer context) {
    JSGlobalContextRelease(static_cast<JSGlobalContextRef>(context));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer /*data*/) {
    if (!webkit_frame_is_main_frame(frame))
        return;
    // The C interface's handle on the frame's world; WebKitGTK 4.1 marks the call deprecated in
    // favour of the GObject wrappers, which is the cost this module avoids.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    static_assert(sizeof(std::uintptr_t) >= sizeof(guint64), "page ids ride in a pointer");
    const auto page_id = static_cast<std::uintptr_t>(webkit_web_page_get_id(page));
    JSObjectRef function = JSObjectMake(context, g_send_class, reinterpret_cast<void*>(page_id));
    JSStringRef name = JSStringCreateWithUTF8CString(kPageSendFunction);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, function,
                        kJSPropertyAttributeNone, nullptr);
    JSStringRelease(name);
    // The page holds its document until the next one. Were the calls the only holders, each one
    // that ended would leave the document unheld, and the engine would count it as abandoned and
    // collect garbage in full.
    g_object_set_data_full(G_OBJECT(page), kContextKey, JSGlobalContextRetain(context),
                           release_context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_extension = extension;
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "BridgeSend";
    definition.attributes = kJSClassAttributeNoAutomaticPrototype;
    definition.callAsFunction = send;
    g_send_class = JSClassCreate(&definition);
    // Only the page's own world: the engine's isolated worlds keep their own globals.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
