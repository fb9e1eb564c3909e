// Any text a page can post to the bridge: read within its bounds, dispatched through the access
// rule with the real tables and the greet handler, and answered exactly once, from a local and
// from a remote page; a message whose head is read always builds.
#include <cstdint>
#include <string_view>

#include "generated.hpp"
#include "greet.hpp"
#include "runtime/bridge.hpp"
#include "runtime/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const runtime::acl::Authority authority(runtime::acl::builtin_manifests(),
                                                   generated::resolved_table());
    static const runtime::PluginRegistry plugins;
    static const runtime::Dispatcher dispatcher(authority,
                                                {"app", "localhost", std::nullopt, {"app"}, true},
                                                plugins, zemtora::greet_handler);
    static const runtime::Bridge bridge(dispatcher);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The head is read with every bound checked before the access rule; whatever it lets through
    // must then build.
    if (std::holds_alternative<runtime::BridgeMessageHead>(
            runtime::read_bridge_message_head(text)) &&
        !runtime::read_bridge_payload(text))
        __builtin_trap();
    int answers = 0;
    for (const char* page : {"app://localhost/", "https://app.zemtora.com/"}) {
        bridge.receive(text, {page, "main", "main"}, [&](const std::string&) { ++answers; });
    }
    if (answers != 2)
        __builtin_trap();
    return 0;
}
