/*
 * Keeps the listeners pages register and sends events to those that match a target. `listen` adds
 * an entry, `emit_to` copies the matching entries, and `deliver` passes each to the webview
 * backend as a JSON message. Until `attach` has supplied a backend, events are dropped, though
 * listeners can already be added. Entries leave through `unlisten`, when the backend reports a
 * page gone, or when a delivery fails.
 */
#include "plugins/core/event_hub.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace runtime::plugins {

// "list:changed/1" passes; an empty name, "a b" and "a.b" do not.
bool valid_event_name(std::string_view event) {
    return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

std::string invalid_event_name_message(std::string_view event) {
    return "invalid event name " + nlohmann::json(event).dump() +
           ": use letters, digits, -, /, : and _";
}

Result<EventTarget> parse_event_target(const nlohmann::json& target) {
    // A bare string matches either kind of label, just like {kind: "AnyLabel", label}.
    if (target.is_string())
        return EventTarget{EventTarget::Kind::AnyLabel, target.get<std::string>()};
    if (!target.is_object() || !target.contains("kind") || !target["kind"].is_string()) {
        return Error{"an event target is a label or an object {kind, label}"};
    }
    static constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> kKinds = {{
        {"Any", EventTarget::Kind::Any},
        {"AnyLabel", EventTarget::Kind::AnyLabel},
        {"App", EventTarget::Kind::App},
        {"Window", EventTarget::Kind::Window},
        {"Webview", EventTarget::Kind::Webview},
        {"WebviewWindow", EventTarget::Kind::WebviewWindow},
    }};
    const auto& name = target["kind"].get_ref<const std::string&>();
    // Kinds are compared exactly, so "window" in lowercase is unknown.
    const auto kind =
        std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.first == name; });
    if (kind == kKinds.end())
        return Error{"unknown event target kind " + target["kind"].dump()};
    // These two need no label, and one that is given is ignored.
    if (kind->second == EventTarget::Kind::Any || kind->second == EventTarget::Kind::App) {
        return EventTarget{kind->second, {}};
    }
    if (!target.contains("label") || !target["label"].is_string()) {
        return Error{"an event target of kind " + name + " needs a label"};
    }
    return EventTarget{kind->second, target["label"].get<std::string>()};
}

void EventHub::attach(WebviewBackend& backend) {
    // The first backend stays. Returning early also keeps a repeated call from registering the
    // page-gone callback twice.
    if (backend_ != nullptr)
        return;
    backend_ = &backend;
    // The callback holds `this`, so the hub must stay at its address for as long as the backend
    // may call it.
    backend.on_page_gone([this](const std::string& webview) { page_gone(webview); });
}

ListenerId EventHub::listen(std::string event, const Sender& page, std::uint64_t handler,
                            bool app_level) {
    // One counter serves all events and both scopes, so an id is not handed out again after its
    // listener is removed.
    const ListenerId id = next_++;
    listeners_.push_back({id, std::move(event), app_level ? Scope::AppPage : Scope::Page,
                          page.webview_label, page.window_label, handler});
    return id;
}

Status EventHub::unlisten(std::string_view event, ListenerId id, bool app_level) {
    const auto found =
        std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
            // Id, event and scope must all agree. A listener added for "a" is not removed by its
            // id together with "b", nor through the other scope.
            return listener.id == id && listener.event == event &&
                   listener.scope == (app_level ? Scope::AppPage : Scope::Page);
        });
    if (found == listeners_.end()) {
        return Error{"no listener " + std::to_string(id) + " for event " +
                     nlohmann::json(event).dump()};
    }
    listeners_.erase(found);
    return ok_status();
}

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
    emit_to(EventTarget{}, event, payload);
}

void EventHub::emit_to(const EventTarget& target, const std::string& event,
                       const nlohmann::json& payload) {
    using Kind = EventTarget::Kind;
    std::vector<Listener> to;
    for (const Listener& listener : listeners_) {
        if (listener.event != event)
            continue;
        bool hears = false;
        switch (listener.scope) {
            case Scope::AppPage:
                // App-level listeners hear only events aimed at App; even the target Any passes
                // them by.
                hears = target.kind == Kind::App;
                break;
            case Scope::Page:
                switch (target.kind) {
                    case Kind::Any:
                        hears = true;
                        break;
                    case Kind::App:
                        hears = false;
                        break;
                    case Kind::Window:
                        hears = listener.window == target.label;
                        break;
                    case Kind::Webview:
                        hears = listener.webview == target.label;
                        break;
                    case Kind::AnyLabel:
                    case Kind::WebviewWindow:
                        // Either label will do. For a listener in window "main" and webview
                        // "side", the label "side" matches here and under Webview, but not under
                        // Window.
                        hears = listener.window == target.label || listener.webview == target.label;
                        break;
                }
                break;
        }
        if (hears)
            to.push_back(listener);
    }
    deliver(to, event, payload);
}

void EventHub::deliver(const std::vector<Listener>& to, const std::string& event,
                       const nlohmann::json& payload) {
    // A copy: a failed delivery removes listeners while this runs.
    for (const Listener& listener : to) {
        if (backend_ == nullptr)
            continue;
        // `id` and `handler` are the listener's own, so the message is built anew for each one.
        const nlohmann::json message = {{"event", event},
                                        {"id", listener.id},
                                        {"handler", listener.handler},
                                        {"payload", payload}};
        // The `replace` handler turns invalid UTF-8 into replacement characters, where the default
        // would throw. After a failure the page's other entries are still in `to`, so they are
        // tried too, and removing them again does nothing.
        if (!backend_->deliver_event(
                listener.webview,
                message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)))
            page_gone(listener.webview);
    }
}

// Drops the webview's listeners of both scopes. Other webviews in the same window keep theirs.
void EventHub::page_gone(const std::string& webview) {
    std::erase_if(listeners_,
                  [&](const Listener& listener) { return listener.webview == webview; });
}

}  // namespace runtime::plugins
