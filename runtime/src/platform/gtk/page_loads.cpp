/*
 * Passes each load step of a web view to a list of listeners and remembers the address last
 * committed. A listener's place in the list is its identity: a subscription holds the index and
 * empties that slot when it goes, so the list only grows and indices stay valid.
 */
#include "platform/gtk/page_loads.hpp"

#include <utility>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

// Nulling the source leaves one owner, so the slot is cleared once.
PageLoads::Subscription::Subscription(Subscription&& other) noexcept
    : loads_(std::exchange(other.loads_, nullptr)), index_(other.index_) {}

PageLoads::Subscription& PageLoads::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Takes over the old listening and ends it at the end of this block.
        Subscription gone(std::move(*this));
        loads_ = std::exchange(other.loads_, nullptr);
        index_ = other.index_;
    }
    return *this;
}

PageLoads::Subscription::~Subscription() {
    if (loads_ != nullptr)
        loads_->listeners_[index_] = nullptr;
}

PageLoads::PageLoads(WebKitWebView* view) : view_(view) {
    connect(view_, "load-changed", &PageLoads::on_load_changed, this);
}

PageLoads::~PageLoads() {
    // Without this the view could call a handler whose object is gone.
    g_signal_handlers_disconnect_by_data(view_, this);
}

PageLoads::Subscription PageLoads::listen(Listener listener) {
    listeners_.push_back(std::move(listener));
    return {this, listeners_.size() - 1};
}

void PageLoads::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, PageLoads* self) {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string address = uri != nullptr ? uri : "";
    // Set before the listeners run, so they already read the new address.
    if (event == WEBKIT_LOAD_COMMITTED)
        self->committed_uri_ = address;
    // A listener may start or stop listening while it runs: each is called from a copy, and one
    // that starts now hears from the next step on.
    const std::size_t count = self->listeners_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Listener listener = self->listeners_[i];
        if (listener)
            listener(event, address);
    }
}

}  // namespace runtime::gtk
