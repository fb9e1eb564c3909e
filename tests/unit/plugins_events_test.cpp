// Application events: who hears an emit, the message a page's event script receives, and
// listeners going with their page.
#include <gtest/gtest.h>

#include "plugin_harness.hpp"
#include "plugins/core/event_hub.hpp"

namespace {

using namespace plugin_test;
using runtime::plugins::EventHub;
using runtime::plugins::EventTarget;

// Records what reaches each web view; a web view named "closed" is gone.
class RecordingWebviews final : public runtime::WebviewBackend {
public:
    // The message is parsed on arrival, so one that is not valid JSON throws instead of being
    // recorded. A failed delivery to "closed" leaves no record, and heard() does not show it.
    runtime::Status deliver_event(std::string_view label, const std::string& message) override {
        if (label == "closed")
            return runtime::Error{"webview closed not found"};
        delivered.emplace_back(label, json::parse(message));
        return runtime::ok_status();
    }
    // Keeps the hub's callback so that a test can call page_gone itself and play the part of a
    // page going away.
    void on_page_gone(std::function<void(const std::string&)> gone) override {
        page_gone = std::move(gone);
    }

    // "webview:handler" of each delivery, in order.
    [[nodiscard]] std::vector<std::string> heard() const {
        std::vector<std::string> out;
        for (const auto& [label, message] : delivered)
            out.push_back(label + ":" + message["handler"].dump());
        return out;
    }

    std::vector<std::pair<std::string, json>> delivered;
    std::function<void(const std::string&)> page_gone;
};

// Takes the web view first, while the sender holds the window first: page("side", "main") is web
// view "side" inside window "main".
runtime::Sender page(const std::string& webview, const std::string& window) {
    return {"app://localhost/", window, webview};
}

TEST(EventHub, EachTargetReachesTheListenersItNames) {
    RecordingWebviews webviews;
    EventHub hub;
    hub.attach(webviews);
    // Handler numbers: 1 in window main, 2 in web view "side" of window main, 3 in window other,
    // 4 an application-level listener in main.
    hub.listen("e", page("main", "main"), 1);
    hub.listen("e", page("side", "main"), 2);
    hub.listen("e", page("other", "other"), 3);
    // The last argument makes this an application-level listener. It shares its page with handler
    // 1, yet it must hear only the App target and stay silent even for Any.
    hub.listen("e", page("main", "main"), 4, true);
    // Handler 5 listens to another event, so it would show up in the lists below if the hub
    // ignored event names.
    hub.listen("unrelated", page("main", "main"), 5);

    using Kind = EventTarget::Kind;
    // A Window target is matched against the listener's window, so "main" reaches web views "main"
    // and "side", in the order they began to listen. A Webview target is matched against the web
    // view's own label, so "main" leaves "side" out. A label that nobody has reaches no one.
    const std::pair<EventTarget, std::vector<std::string>> cases[] = {
        {{Kind::Any, ""}, {"main:1", "side:2", "other:3"}},
        {{Kind::Window, "main"}, {"main:1", "side:2"}},
        {{Kind::Webview, "side"}, {"side:2"}},
        {{Kind::Webview, "main"}, {"main:1"}},
        {{Kind::AnyLabel, "other"}, {"other:3"}},
        {{Kind::WebviewWindow, "side"}, {"side:2"}},
        {{Kind::Window, "nobody"}, {}},
        {{Kind::App, ""}, {"main:4"}},
    };
    for (const auto& [target, expected] : cases) {
        // The backend keeps adding to its record, so deliveries of the previous target must be
        // dropped first.
        webviews.delivered.clear();
        hub.emit_to(target, "e", 7);
        EXPECT_EQ(webviews.heard(), expected)
            << static_cast<int>(target.kind) << " " << target.label;
    }
}

TEST(EventHub, PagesGetTheMessageTheirScriptReadsAndLoseListenersWithTheirDocument) {
    RecordingWebviews webviews;
    EventHub hub;
    hub.attach(webviews);
    // The id is the hub's own number for the listener and is what unlisten() takes; 41 is the
    // page's handler number. The message carries both.
    const auto id = hub.listen("ping", page("main", "main"), 41);
    hub.listen("ping", page("other", "other"), 42);
    hub.emit("ping", {{"n", 1}});
    // The checks below index into the record, so the test must stop if fewer deliveries came.
    ASSERT_EQ(webviews.delivered.size(), 2U);
    EXPECT_EQ(webviews.delivered[0].second,
              json({{"event", "ping"}, {"id", id}, {"handler", 41}, {"payload", {{"n", 1}}}}));

    // Only the listener of web view "main" goes, so the next emit is heard by "other" alone, and
    // the old id is then refused as unknown.
    webviews.page_gone("main");  // the page navigated
    webviews.delivered.clear();
    hub.emit("ping", nullptr);
    EXPECT_EQ(webviews.heard(), std::vector<std::string>{"other:42"});
    EXPECT_EQ(hub.unlisten("ping", id).error().message,
              "no listener " + std::to_string(id) + " for event \"ping\"");

    // A web view that has gone without notice loses its listeners at the first failed delivery.
    const auto closed = hub.listen("ping", page("closed", "closed"), 43);
    // Delivery to "closed" returns an error, and that makes the hub drop the listener, which the
    // failing unlisten() below shows.
    hub.emit("ping", nullptr);
    EXPECT_FALSE(hub.unlisten("ping", closed).ok()) << "its listener is gone";
}

TEST(EventHub, UnlistenTakesOnlyTheKindOfListenerAsked) {
    // No web views are attached: adding and removing listeners has to work without a backend.
    EventHub hub;
    const auto plain = hub.listen("e", page("main", "main"), 1);
    const auto app = hub.listen("e", page("main", "main"), 2, true);
    EXPECT_FALSE(hub.unlisten("e", app).ok())
        << "an application-level listener is removed by remove_listener";
    // A refused call must leave the listener in place, since the same id is removed successfully
    // two lines further on.
    EXPECT_FALSE(hub.unlisten("other", plain).ok()) << "the event must match";
    EXPECT_TRUE(hub.unlisten("e", app, true).ok());
    EXPECT_TRUE(hub.unlisten("e", plain).ok());
    EXPECT_FALSE(hub.unlisten("e", plain).ok()) << "a listener goes once";
}

TEST(EventTargets, ParseLabelsAndKinds) {
    using Kind = EventTarget::Kind;
    const auto window =
        runtime::plugins::parse_event_target({{"kind", "Window"}, {"label", "main"}});
    ASSERT_TRUE(window.ok());
    EXPECT_EQ(window->kind, Kind::Window);
    EXPECT_EQ(window->label, "main");
    // A bare string is a label without a kind, so it becomes AnyLabel.
    EXPECT_EQ(runtime::plugins::parse_event_target("main")->kind, Kind::AnyLabel);
    // App names no window or web view, so it is accepted without a label, unlike Window below.
    EXPECT_EQ(runtime::plugins::parse_event_target({{"kind", "App"}})->kind, Kind::App);

    const std::pair<json, std::string> bad[] = {
        {{{"kind", "Window"}}, "an event target of kind Window needs a label"},
        {{{"kind", "Nope"}}, "unknown event target kind \"Nope\""},
        {5, "an event target is a label or an object {kind, label}"},
    };
    for (const auto& [target, text] : bad)
        EXPECT_EQ(runtime::plugins::parse_event_target(target).error().message, text);

    for (const char* name : {"a", "scheme://x", "my-event_1/b:c"})
        EXPECT_TRUE(runtime::plugins::valid_event_name(name)) << name;
    // "é" is a letter but not an ASCII one, and a dot is not among the permitted marks, so both
    // are refused along with the empty name and the space.
    for (const char* name : {"", "a b", "é", "a.b"})
        EXPECT_FALSE(runtime::plugins::valid_event_name(name)) << name;
}

TEST(EventPlugins, PagesListenEmitAndRegisterApplicationListeners) {
    CorePlugins core;
    RecordingWebviews webviews;
    // Has to come before initialize(), where the plugins are given the platform.
    core.platform.webviews = &webviews;
    core.initialize();

    const Answer listened = core.call("event", "listen", json{{"event", "ping"}, {"handler", 9}});
    ASSERT_TRUE(listened.ok) << listened;
    const Answer app =
        core.call("app", "register_listener", json{{"event", "ping"}, {"handler", 10}});
    ASSERT_TRUE(app.ok) << app;

    // Only handler 9 hears this; handler 10 is an application-level listener and waits for the App
    // target of the next call. That makes the two deliveries counted below.
    EXPECT_EQ(core.call("event", "emit", json{{"event", "ping"}}), ok(nullptr));
    EXPECT_EQ(core.call("event", "emit_to",
                        json{{"target", {{"kind", "App"}}}, {"event", "ping"}, {"payload", 2}}),
              ok(nullptr));
    ASSERT_EQ(webviews.delivered.size(), 2U);
    EXPECT_EQ(webviews.delivered[0].second["payload"], nullptr)
        << "an emit without payload carries null";
    EXPECT_EQ(webviews.delivered[1].second["handler"], 10);

    // The two removal commands name the id differently: "id" here and "eventId" for unlisten. Each
    // takes the value its own registering call returned.
    EXPECT_EQ(core.call("app", "remove_listener", json{{"event", "ping"}, {"id", app.value}}),
              ok(nullptr));
    EXPECT_EQ(core.call("event", "unlisten", json{{"event", "ping"}, {"eventId", listened.value}}),
              ok(nullptr));
    EXPECT_EQ(core.call("event", "emit", json{{"event", "bad name"}}),
              error("invalid event name \"bad name\": use letters, digits, -, /, : and _"));
    // The text from parse_event_target() comes back behind a prefix naming the argument and the
    // command, whereas the event name error above stands alone.
    EXPECT_EQ(core.call("event", "emit_to", json{{"target", {{"kind", "Window"}}}, {"event", "x"}}),
              error("invalid args `target` for command `plugin:event|emit_to`: an event target of "
                    "kind Window needs a "
                    "label"));
}

}  // namespace
