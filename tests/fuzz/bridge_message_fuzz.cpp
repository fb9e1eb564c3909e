// Any text a page can post to the bridge: parsed, dispatched through the access rule with the
// real tables and the greet handler, and answered exactly once.
#include <cstdint>
#include <string_view>

#include "captured_answer.hpp"
#include "generated.hpp"
#include "greet.hpp"
#include "runtime/bridge_message.hpp"
#include "runtime/dispatcher.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const runtime::acl::Authority authority(runtime::acl::builtin_manifests(), generated::resolved_table());
    static const runtime::PluginRegistry plugins;
    static const runtime::Dispatcher dispatcher(authority, {"app", "localhost", std::nullopt, {"app"}, true}, plugins,
                                                zemtora::greet_handler);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto message = runtime::parse_bridge_message(text);
    if (!message) {
        (void)runtime::bridge_response(runtime::bridge_message_id(text), {false, message.error().message});
        return 0;
    }
    for (const char* page : {"app://localhost/", "https://app.zemtora.com/"}) {
        test_support::CapturedAnswer answer;
        dispatcher.dispatch({message->command, message->payload, {page, "main", "main"}},
                            answer.reply(message->command));
        if (answer.count != 1) __builtin_trap();
        (void)runtime::bridge_response(message->id, answer.response);
    }
    return 0;
}
