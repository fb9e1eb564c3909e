/*
 * Connects page scripts to the core through WebKit's script messages with reply. install_bridge
 * registers the handler and queues the scripts; on_bridge_message then passes each message to the
 * setup's on_message together with a callback that holds the engine's reply until the answer is
 * ready.
 */
#include "platform/gtk/script_bridge.hpp"

#include <memory>

#include "platform/gtk/glib_handles.hpp"

namespace embedded {
extern const std::string_view bridge_relay_js;
extern const std::string_view page_bridge_js;
}  // namespace embedded

namespace runtime::gtk {
namespace {

// A null world means the page's own world; a name puts the script in that isolated world.
void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference by now, so the one from creation is dropped.
    webkit_user_script_unref(script);
}

// The engine's reply handle and the script context to build the answer in, kept until answered.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;

    // Both are borrowed from the signal's arguments, so each gets a reference of its own to last
    // beyond the handler.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::share(c)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const std::string& text) const {
        // A script value belongs to a context, which is why the message's context is kept along
        // with the reply.
        JSCValue* value = jsc_value_new_string(context.get(), text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace

void install_bridge(WebKitUserContentManager* manager, const std::vector<std::string_view>& page_scripts) {
    // Registered for kBridgeWorld alone, so the relay sees the handler and scripts in the page's
    // world do not.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandler, kBridgeWorld);
    add_script(manager, embedded::bridge_relay_js, kBridgeWorld);
    add_script(manager, embedded::page_bridge_js, nullptr);
    for (const auto script : page_scripts) add_script(manager, script, nullptr);
}

gboolean on_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply, Sender sender,
                           const WebviewSetup& setup) {
    // Shared, so the callback can be copied although PendingReply cannot; the last copy to go
    // releases the reply and the context.
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
    // The relay only ever posts strings; anything else reaches the core as text it refuses.
    const GCharPtr text{jsc_value_is_string(message) ? jsc_value_to_string(message) : g_strdup("")};
    // The text is freed when this function returns, so the callback captures only the pending
    // reply.
    setup.on_message(text.get(), std::move(sender), [pending](const std::string& answer) { pending->answer(answer); });
    // TRUE tells WebKit the reply is taken care of, even if the answer comes after this returns.
    return TRUE;
}

}  // namespace runtime::gtk
