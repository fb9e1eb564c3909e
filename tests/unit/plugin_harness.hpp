// Runs the core plugins without a display: a platform whose backends a test fills in, and a call
// that hands one invocation to a plugin and returns its one answer.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "captured_answer.hpp"
#include "plugins/core/core_plugins.hpp"
#include "runtime/context.hpp"
#include "runtime/platform.hpp"

namespace plugin_test {

using nlohmann::json;

// FakePlatform::launcher() has to return a reference, so there must be an object behind it even
// where nothing can be opened; both calls report that as a status.
class NoLauncher final : public runtime::Launcher {
public:
    runtime::Status open(std::string_view, const std::optional<std::string>&) override {
        return runtime::not_available();
    }
    runtime::Status reveal(std::span<const std::string>) override {
        return runtime::not_available();
    }
};

// Each backend is the platform's default (nothing available) until a test sets one.
class FakePlatform final : public runtime::Platform {
public:
    [[nodiscard]] std::string local_scheme() const override { return "app"; }
    [[nodiscard]] std::string local_host(std::string_view) const override { return "localhost"; }
    [[nodiscard]] std::optional<std::string> folder(runtime::Folder which) const override {
        // A folder the test did not enter in the map comes back as nullopt, not as an empty path.
        const auto found = folders.find(which);
        return found != folders.end() ? std::optional<std::string>(found->second) : std::nullopt;
    }
    runtime::Launcher& launcher() override { return launcher_; }
    runtime::Status create_window(const runtime::WindowEntry&, const runtime::WindowIcon&,
                                  runtime::WebviewSetup) override {
        // Reports success though no window is made, so code that only needs the status can carry
        // on.
        return runtime::ok_status();
    }
    // Returns at once and drops the function it is given without calling it.
    void run(std::function<void()>) override {}
    runtime::WindowBackend& window_backend() override {
        // The Platform:: prefix calls the base version directly; a plain window_backend() here
        // would call itself without end. The other backend getters below follow the same pattern.
        return windows ? *windows : Platform::window_backend();
    }
    runtime::WebviewBackend& webview_backend() override {
        return webviews ? *webviews : Platform::webview_backend();
    }
    runtime::MenuBackend& menu_backend() override {
        return menus ? *menus : Platform::menu_backend();
    }
    [[nodiscard]] const runtime::ImageDecoder& image_decoder() const override {
        return decoder ? *decoder : Platform::image_decoder();
    }

    std::map<runtime::Folder, std::string> folders;
    // These pointers are borrowed, not owned: the test that sets one keeps the object alive for as
    // long as calls may reach it.
    runtime::WindowBackend* windows = nullptr;
    runtime::WebviewBackend* webviews = nullptr;
    runtime::MenuBackend* menus = nullptr;
    const runtime::ImageDecoder* decoder = nullptr;

private:
    NoLauncher launcher_;
};

// On success the value is the command's result; on failure it is the error text as a JSON string.
struct Answer {
    bool ok = false;
    json value;
};

// The flag counts as well as the value, so ok("x") and error("x") differ.
inline bool operator==(const Answer& a, const Answer& b) {
    return a.ok == b.ok && a.value == b.value;
}
// GoogleTest prints an Answer through this when an expectation fails, for example as: ok
// {"height":1,"width":1}.
inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << (a.ok ? "ok " : "error ") << a.value.dump();
}
inline Answer ok(json value) {
    return {true, std::move(value)};
}
inline Answer error(const std::string& text) {
    return {false, text};
}

// The core plugins of one application, initialized against `platform` (set its backends first).
class CorePlugins {
public:
    // Only the configuration is filled in here, which leaves the test room to set backends before
    // initialize(). The window label "main" matches the default window of call().
    CorePlugins() {
        context.config.product_name = "Demo";
        context.config.version = "1.2.3";
        context.config.identifier = "org.example.demo";
        runtime::WindowEntry main;
        main.label = "main";
        context.config.app.windows.push_back(main);
    }

    void initialize() {
        for (const auto& plugin : plugins) {
            // ASSERT_TRUE leaves only this function, which must return void for it; the plugins
            // after a failing one stay uninitialized.
            ASSERT_TRUE(plugin->initialize(context, platform, nullptr).ok()) << plugin->name();
        }
    }

    // Calls `plugin:<plugin>|<command>` from a page in window `window`.
    Answer call(std::string_view plugin, std::string_view command,
                runtime::Payload payload = json::object(), const std::string& window = "main") {
        const std::string full = "plugin:" + std::string(plugin) + "|" + std::string(command);
        test_support::CapturedAnswer answer;
        // The invocation and its reply carry the full name, while the plugin gets the short
        // command as a separate argument. The window label also serves as the web view label.
        runtime::Invocation invocation{full,
                                       std::move(payload),
                                       answer.reply(full),
                                       {},
                                       {},
                                       {"app://localhost/index.html", window, window}};
        for (const auto& candidate : plugins) {
            if (candidate->name() == plugin) {
                candidate->invoke(command, std::move(invocation));
                // The invocation has been moved into the plugin, so the loop must not go on and
                // hand it over again.
                break;
            }
        }
        // Catches an unknown plugin name too, as nothing is invoked then and the count stays 0. An
        // answer that came only after invoke() returned would also fail here.
        EXPECT_EQ(answer.count, 1) << full;
        return {answer.response.ok, answer.response.value};
    }

    // Members are destroyed in reverse order, so the plugins go first, while the context and
    // platform they were initialized with still exist.
    FakePlatform platform;
    runtime::AppContext context;
    std::vector<std::unique_ptr<runtime::Plugin>> plugins = runtime::plugins::core_plugins();
};

}  // namespace plugin_test
