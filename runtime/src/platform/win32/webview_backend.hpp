// Web view queries and event delivery against the Win32 windows' engine views.
#pragma once

#include <functional>
#include <string>

#include "runtime/platform.hpp"

namespace runtime::win32 {

class Win32Platform;
class Win32Window;

class Win32WebviewBackend final : public WebviewBackend {
public:
    explicit Win32WebviewBackend(Win32Platform& platform) : platform_(platform) {}

    [[nodiscard]] Result<std::vector<WebviewInfo>> webviews() const override;
    [[nodiscard]] Result<PhysicalRect> webview_bounds(std::string_view label) const override;
    Status deliver_event(std::string_view label, const std::string& message) override;
    // One callback is held at a time: a later call replaces the earlier one, and an empty function
    // turns the reports off.
    void on_page_gone(std::function<void(const std::string& webview_label)> gone) override {
        gone_ = std::move(gone);
    }

    // Does nothing while no callback is set.
    void page_gone(const std::string& label) const {
        if (gone_)
            gone_(label);
    }

private:
    // The result is borrowed from the platform's windows and is null when no window with a view
    // has the label.
    [[nodiscard]] const Win32Window* find(std::string_view label) const;

    // Held by reference, so the platform must outlive this backend.
    Win32Platform& platform_;
    std::function<void(const std::string&)> gone_;
};

}  // namespace runtime::win32
