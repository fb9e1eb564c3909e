// Web view queries, the developer-tools toggle, and event delivery into pages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/platform.hpp"

namespace runtime::gtk {

class GtkPlatform;

class GtkWebviewBackend final : public WebviewBackend {
public:
    explicit GtkWebviewBackend(GtkPlatform& platform) : platform_(platform) {}

    [[nodiscard]] Result<std::vector<WebviewInfo>> webviews() const override;
    [[nodiscard]] Result<PhysicalRect> webview_bounds(std::string_view label) const override;
    Status toggle_devtools(std::string_view label) override;
    // Dispatches the message as a `__bridge:event` DOM event on the page's document, from the
    // bridge's isolated world, where the page cannot have replaced `document` or `CustomEvent`.
    Status deliver_event(std::string_view label, const std::string& message) override;
    void on_page_gone(std::function<void(const std::string& webview_label)> gone) override;

    // Tells the observers that the page of this web view has gone.
    void page_gone(const std::string& label) const;

private:
    GtkPlatform& platform_;
    std::vector<std::function<void(const std::string&)>> observers_;
};

}  // namespace runtime::gtk
