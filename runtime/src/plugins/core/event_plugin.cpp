// The event plugin: pages listen to, unlisten from and emit application events.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"
#include "plugins/core/event_commands.hpp"

namespace embedded {
// The text is defined in another source file. Without `extern`, a const at namespace scope would
// be a separate, empty string view local to this one.
extern const std::string_view event_page_js;
}

namespace runtime::plugins {

// Fails with the argument's own error when `event` is missing or has the wrong type, and with the
// name rule's message when it is text that breaks the rule. The commands below read the name
// through here, so a bad name never reaches the hub.
Result<std::string> event_argument(const Invocation& call) {
    auto event = string_argument(call, "event");
    if (!event)
        return event.error();
    if (!valid_event_name(*event))
        return Error{invalid_event_name_message(*event)};
    return event;
}

// `listen` and `register_listener`: {event, handler} → the listener's id.
Result<nlohmann::json> listen_command(const Invocation& call, EventHub& events, bool app_level) {
    // Both arguments are read before either is checked, so the one `first_error` call covers them
    // and the dereferences below it are valid.
    auto event = event_argument(call);
    auto handler = u32_argument(call, "handler");
    if (const Error* failed = first_error(event, handler))
        return *failed;
    return events.listen(std::move(event).value(), call.sender, *handler, app_level);
}

namespace {

// An event emitted without a payload reaches its listeners with JSON null, so `emit` and `emit_to`
// need no case of their own for it.
nlohmann::json payload_of(const Invocation& call) {
    const nlohmann::json* payload = optional_member(call, "payload");
    return payload != nullptr ? *payload : nlohmann::json();
}

// Turns page commands into calls on the shared `EventHub`. The handlers hold a plain reference to
// the hub inside `CoreState`; `state_` keeps that object alive for as long as the plugin, and with
// it the handlers, exists.
class EventPlugin final : public CommandPlugin {
public:
    explicit EventPlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("event", kEventCommands), state_(std::move(state)) {
        EventHub& events = state_->events;
        on("listen",
           [&events](const Invocation& call) { return listen_command(call, events, false); });
        on("unlisten", [&events](const Invocation& call) -> Result<nlohmann::json> {
            auto event = event_argument(call);
            auto id = u32_argument(call, "eventId");
            if (const Error* failed = first_error(event, id))
                return *failed;
            return null_or_error(events.unlisten(*event, *id));
        });
        on("emit", [&events](const Invocation& call) -> Result<nlohmann::json> {
            auto event = event_argument(call);
            if (!event)
                return event.error();
            events.emit(*event, payload_of(call));
            return nlohmann::json();
        });
        on("emit_to", [&events](const Invocation& call) -> Result<nlohmann::json> {
            // A target that cannot be parsed is reported again through `invalid_args`, so that the
            // page sees which argument of which command was wrong along with the parser's reason.
            auto target = argument(call, "target")
                              .and_then([&](const nlohmann::json& given) -> Result<EventTarget> {
                                  auto parsed = parse_event_target(given);
                                  if (!parsed)
                                      return Error{invalid_args("target", call.command,
                                                                parsed.error().message)};
                                  return parsed;
                              });
            auto event = event_argument(call);
            if (const Error* failed = first_error(target, event))
                return *failed;
            events.emit_to(*target, *event, payload_of(call));
            return nlohmann::json();
        });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        // The hub's backend pointer is null until this call, which also lets the hub hear of pages
        // that go away. It belongs here because the platform is not known when the plugin is
        // constructed.
        state_->events.attach(platform.webview_backend());
        return ok_status();
    }

    [[nodiscard]] std::vector<std::string_view> page_scripts() const override {
        return {embedded::event_page_js};
    }

private:
    std::shared_ptr<CoreState> state_;
};

}  // namespace

std::unique_ptr<Plugin> event_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<EventPlugin>(std::move(state));
}

}  // namespace runtime::plugins
