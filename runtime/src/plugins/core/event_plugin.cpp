// The event plugin: pages listen to, unlisten from and emit application events.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"
#include "plugins/core/event_commands.hpp"

namespace embedded {
extern const std::string_view event_page_js;
}

namespace runtime::plugins {

Result<std::string> event_argument(const Invocation& call) {
    auto event = string_argument(call, "event");
    if (!event) return event.error();
    if (!valid_event_name(*event)) return Error{invalid_event_name_message(*event)};
    return event;
}

// `listen` and `register_listener`: {event, handler} → the listener's id.
void listen_command(Invocation& call, EventHub& events, bool app_level) {
    auto event = event_argument(call);
    if (!event) return fail(call, event.error());
    auto handler = u32_argument(call, "handler");
    if (!handler) return fail(call, handler.error());
    std::move(call.reply).resolve(events.listen(std::move(event).value(), call.sender, *handler, app_level));
}

namespace {

nlohmann::json payload_of(const Invocation& call) {
    const nlohmann::json* payload = optional_member(call, "payload");
    return payload != nullptr ? *payload : nlohmann::json();
}

class EventPlugin final : public CommandPlugin {
public:
    explicit EventPlugin(std::shared_ptr<CoreState> state) : CommandPlugin("event", kEventCommands), state_(std::move(state)) {
        EventHub& events = state_->events;
        on("listen", [&events](Invocation& call) { listen_command(call, events, false); });
        on("unlisten", [&events](Invocation& call) {
            auto event = event_argument(call);
            if (!event) return fail(call, event.error());
            auto id = u32_argument(call, "eventId");
            if (!id) return fail(call, id.error());
            auto removed = events.unlisten(*event, *id);
            if (!removed) return fail(call, removed.error());
            std::move(call.reply).resolve(nullptr);
        });
        on("emit", [&events](Invocation& call) {
            auto event = event_argument(call);
            if (!event) return fail(call, event.error());
            events.emit(*event, payload_of(call));
            std::move(call.reply).resolve(nullptr);
        });
        on("emit_to", [&events](Invocation& call) {
            auto target_value = argument(call, "target");
            if (!target_value) return fail(call, target_value.error());
            auto target = parse_event_target(target_value->get());
            if (!target) return fail(call, Error{invalid_args("target", call.command, target.error().message)});
            auto event = event_argument(call);
            if (!event) return fail(call, event.error());
            events.emit_to(*target, *event, payload_of(call));
            std::move(call.reply).resolve(nullptr);
        });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform, const nlohmann::json& /*settings*/) override {
        state_->events.attach(platform.webview_backend());
        return ok_status();
    }

    [[nodiscard]] std::vector<std::string_view> page_scripts() const override { return {embedded::event_page_js}; }

private:
    std::shared_ptr<CoreState> state_;
};

}  // namespace

std::unique_ptr<Plugin> event_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<EventPlugin>(std::move(state));
}

}  // namespace runtime::plugins
