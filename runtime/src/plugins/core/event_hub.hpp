// The application's events: listeners in pages, emitted to everyone or to the
// pages of a window or web view. A page's listeners go when its document is replaced.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/invocation.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {

using ListenerId = std::uint32_t;

// Where an emitted event goes.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // for the labelled kinds
};

// Letters, digits, "-", "/", ":" and "_"; not empty.
bool valid_event_name(std::string_view event);
// "invalid event name \"{}\": use letters, digits, -, /, : and _"
std::string invalid_event_name_message(std::string_view event);

// A label text names a window or web view; an object {kind, label} names a target of that kind.
Result<EventTarget> parse_event_target(const nlohmann::json& target);

class EventHub {
public:
    // Where page listeners get their events from; its page-gone notice drops them. Once.
    void attach(WebviewBackend& backend);

    // A page's listener: events reach the page-side handler number `handler` in the sender's web
    // view. An application-level listener hears only events emitted to the application.
    ListenerId listen(std::string event, const Sender& page, std::uint64_t handler,
                      bool app_level = false);
    // Removes a page's listener (of either kind, as `app_level` says).
    Status unlisten(std::string_view event, ListenerId id, bool app_level = false);

    // To every page listener of the event.
    void emit(const std::string& event, const nlohmann::json& payload);
    // To the listeners the target names: page listeners in the labelled window or web view, or
    // the application-level listeners for `App`; `Any` is `emit`.
    void emit_to(const EventTarget& target, const std::string& event,
                 const nlohmann::json& payload);

    // Drops the listeners of the page in this web view.
    void page_gone(const std::string& webview);

private:
    enum class Scope { Page, AppPage };
    struct Listener {
        ListenerId id = 0;
        std::string event;
        Scope scope = Scope::Page;
        std::string webview;
        std::string window;
        std::uint64_t handler = 0;
    };

    void deliver(const std::vector<Listener>& to, const std::string& event,
                 const nlohmann::json& payload);

    std::vector<Listener> listeners_;  // in the order they were added
    ListenerId next_ = 1;
    WebviewBackend* backend_ = nullptr;
};

}  // namespace runtime::plugins
