// The UI process's half of the bridge: takes each request the web-process module sends, hands it
// to the core and sends the core's one answer back.
#include "platform/gtk/bridge_ui_process.hpp"

#include <malloc.h>

#include <cstddef>
#include <cstring>

#include "platform/gtk/bridge_channel.hpp"
#include "platform/gtk/handles.hpp"

namespace runtime::gtk {
namespace {

// The request's text: the module sends bytes; anything else reaches the core as text it refuses.
std::string_view request_text(WebKitUserMessage* message) {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING))
        return {};
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(parameters, &size, 1));
    return bytes != nullptr ? std::string_view(bytes, size) : std::string_view();
}

// The answer as a string message; the core writes UTF-8, and anything else is mended, not dropped.
WebKitUserMessage* answer_message(const std::string& answer) {
    GVariant* text = g_utf8_validate(answer.data(), static_cast<gssize>(answer.size()), nullptr)
                         ? g_variant_new_string(answer.c_str())
                         : g_variant_new_take_string(g_utf8_make_valid(
                               answer.data(), static_cast<gssize>(answer.size())));
    return webkit_user_message_new(kBridgeUserMessage, text);
}

// A large message leaves its memory in the allocator's free lists once it is answered: the
// engine's copy of the text, and the values of an admitted payload, which together can reach many
// times the text. Measured: 16 MB messages left the UI process 37 MB larger after a refusal and
// 195 MB larger after an admitted one. Handing the free memory back to the system is done once the
// engine has dropped the message, after the handler returns.
constexpr std::size_t kLargeMessageBytes = std::size_t{1} << 20U;
bool trim_pending = false;

gboolean trim_heap(gpointer /*data*/) {
    trim_pending = false;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

void trim_heap_later() {
    if (trim_pending)
        return;
    trim_pending = true;
    g_idle_add_full(G_PRIORITY_LOW, trim_heap, nullptr, nullptr);
}

}  // namespace

gboolean on_bridge_message(WebKitUserMessage* message, Sender sender, const WebviewSetup& setup) {
    if (std::strcmp(webkit_user_message_get_name(message), kBridgeUserMessage) != 0)
        return FALSE;
    auto held = GObjectPtr<WebKitUserMessage>::share(message);
    const std::string_view text = request_text(message);
    setup.on_message(text, std::move(sender), [held](const std::string& answer) {
        webkit_user_message_send_reply(held.get(), answer_message(answer));
    });
    if (text.size() >= kLargeMessageBytes)
        trim_heap_later();
    return TRUE;
}

}  // namespace runtime::gtk
