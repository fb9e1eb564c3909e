// The one subscriber to a web view's "load-changed": it keeps the address of the document the view
// has committed and tells the window's features of each step of a load, in the order they
// started listening. Features listen here rather than each to the view.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace runtime::gtk {

class PageLoads {
public:
    // `uri` is the address the view names at that step.
    using Listener = std::function<void(WebKitLoadEvent event, const std::string& uri)>;

    // Stops the listening it stands for when it goes; outlives nothing of the `PageLoads`.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(PageLoads* loads, std::size_t index) : loads_(loads), index_(index) {}
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription();

    private:
        PageLoads* loads_ = nullptr;
        std::size_t index_ = 0;
    };

    // Lives no longer than `view`.
    explicit PageLoads(WebKitWebView* view);
    ~PageLoads();
    PageLoads(const PageLoads&) = delete;
    PageLoads& operator=(const PageLoads&) = delete;

    [[nodiscard]] Subscription listen(Listener listener);

    // The address of the document the page's scripts run in: taken when a load commits, so a
    // navigation that has only started cannot lend its address to the page still showing.
    [[nodiscard]] const std::string& committed_uri() const { return committed_uri_; }

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, PageLoads* self);

    WebKitWebView* view_;
    std::vector<Listener> listeners_;  // an empty one has stopped listening
    std::string committed_uri_;
};

}  // namespace runtime::gtk
