// A stand-in for the web view engine, for test programs on systems without WebView2 (Wine). It
// does what the runtime relies on the engine for, without rendering or running scripts: it
// navigates (answering local-origin requests through the same interception the engine would use,
// and loading nothing from the network), injects the page scripts into each document it loads,
// and carries the page's bridge messages into the dispatcher and the answers back. Its view is a
// child window that shows the current address.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/engine.hpp"

namespace runtime::win32 {

// What a navigation or request produced.
struct StandInDocument {
    std::string url;
    bool local = false;  // answered by the local origin; anything else is not fetched
    int status = 0;      // 0: not loaded
    std::string content_type;
    std::map<std::string, std::string> headers;
    std::vector<std::uint8_t> body;
    std::vector<std::string_view> injected_scripts;  // the bridge script, then the page scripts
};

class StandInView final : public EngineView {
public:
    StandInView(NativeWindow parent, const WindowEntry& entry, WebviewSetup setup);
    ~StandInView() override;
    StandInView(const StandInView&) = delete;
    StandInView& operator=(const StandInView&) = delete;

    void set_bounds(int x, int y, int width, int height) override;
    void navigate(std::string_view url) override;
    // The stand-in runs no script: it keeps the events handed to the current page.
    Status deliver_event(const std::string& message) override;
    void on_page_gone(std::function<void()> gone) override { page_gone_ = std::move(gone); }
    [[nodiscard]] const std::vector<std::string>& delivered_events() const {
        return delivered_events_;
    }

    // A request the page makes (not a navigation): intercepted for the local origin.
    [[nodiscard]] StandInDocument request(std::string_view url) const;

    // A message from the page's bridge script, as the page posts it. The sender is the document
    // this view holds, never anything the message says. Answers go to the reply listener.
    void post_message(std::string_view text);
    void on_reply(std::function<void(const std::string&)> listener) {
        reply_listener_ = std::move(listener);
    }

    [[nodiscard]] const StandInDocument& document() const { return document_; }
    [[nodiscard]] const WebviewSetup& setup() const { return setup_; }
    [[nodiscard]] NativeWindow parent() const { return parent_; }
    [[nodiscard]] NativeWindow native() const { return native_; }

private:
    friend class StandInEngine;
    void show_address() const;

    NativeWindow parent_;
    NativeWindow native_ = nullptr;
    std::string window_label_;
    WebviewSetup setup_;
    StandInDocument document_;
    std::function<void(const std::string&)> reply_listener_;
    std::function<void()> page_gone_;
    std::vector<std::string> delivered_events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class StandInEngine final : public Engine {
public:
    // Runs once for each view, from the event loop, after its window has been created.
    using ViewReady = std::function<void(StandInView&)>;
    explicit StandInEngine(ViewReady on_view_ready) : on_view_ready_(std::move(on_view_ready)) {}

    Result<std::unique_ptr<EngineView>> create_view(NativeWindow parent, const WindowEntry& entry,
                                                    WebviewSetup setup) override;

private:
    ViewReady on_view_ready_;
};

}  // namespace runtime::win32
