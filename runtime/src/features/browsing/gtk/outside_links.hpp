// Sends what the user opens outside the window to the opener: a link to another program's scheme
// that the page navigates to, and "Open Link" on an address outside the application
// (outside_links.hpp holds the rule). The window keeps its page either way.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>

namespace runtime::gtk {

class OutsideLinks {
public:
    using Open = std::function<bool(std::string_view url)>;

    // `app_address` is the window's start address; `open` opens an address with the system's
    // handler under the opener's scope. Must be made before any other navigation handler of the
    // view, so that it sees another program's address first. Lives no longer than `view`.
    OutsideLinks(WebKitWebView* view, std::string app_address, std::string local_scheme, Open open);
    ~OutsideLinks();
    OutsideLinks(const OutsideLinks&) = delete;
    OutsideLinks& operator=(const OutsideLinks&) = delete;

private:
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, OutsideLinks* self);
    static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                    WebKitHitTestResult* hit, OutsideLinks* self);

    WebKitWebView* view_;
    std::string app_address_;
    std::string local_scheme_;
    Open open_;
};

}  // namespace runtime::gtk
