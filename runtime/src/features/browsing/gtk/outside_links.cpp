/*
 * Takes links that belong outside the window away from the view and hands them to a callback. They
 * arrive by two routes: navigations the view asks about, and the context menu's "Open Link" item,
 * which is swapped for one that calls the callback. The browsing functions decide which links
 * qualify; the handlers here only carry out the answer.
 */
#include "features/browsing/gtk/outside_links.hpp"

#include <memory>

#include "features/browsing/outside_links.hpp"
#include "platform/gtk/handles.hpp"

namespace runtime::gtk {
namespace {

// What the replacement "Open Link" item opens when chosen; freed with the item's action.
struct ChosenLink {
    // Owned copies, since the item may be chosen after the menu handler has returned and its link
    // pointer is no longer valid.
    OutsideLinks::Open open;
    std::string url;
};

void on_open_link(GSimpleAction* /*action*/, GVariant* /*parameter*/, ChosenLink* chosen) {
    if (chosen->open)
        chosen->open(chosen->url);
}

// The item that opens `url` outside the window, in place of the engine's own.
WebKitContextMenuItem* open_link_outside_item(const OutsideLinks::Open& open, const char* url) {
    // adopt() takes over the reference that the new action comes with; the menu item then keeps
    // the action alive beyond this function.
    auto action =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("open-link-outside", nullptr));
    // The lambda is the closure's destroy notifier, so the ChosenLink is deleted even if the item
    // is never chosen.
    g_signal_connect_data(
        action.get(), "activate", G_CALLBACK(on_open_link), new ChosenLink{open, url},
        [](gpointer data, GClosure* /*closure*/) { delete static_cast<ChosenLink*>(data); },
        static_cast<GConnectFlags>(0));
    // The underscore marks the letter after it as the mnemonic.
    return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), "_Open Link", nullptr);
}

}  // namespace

OutsideLinks::OutsideLinks(WebKitWebView* view, std::string app_address, std::string local_scheme,
                           Open open)
    : view_(view),
      app_address_(std::move(app_address)),
      local_scheme_(std::move(local_scheme)),
      open_(std::move(open)) {
    // No reference to the view is taken here, so the view must still exist when the destructor
    // disconnects from it.
    connect(view_, "decide-policy", &OutsideLinks::on_decide_policy, this);
    connect(view_, "context-menu", &OutsideLinks::on_context_menu, this);
}

OutsideLinks::~OutsideLinks() {
    g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean OutsideLinks::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, OutsideLinks* self) {
    // Decisions of other types, such as those for new windows and responses, are left to other
    // handlers or the engine's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* target = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (target == nullptr)
        return FALSE;
    const browsing::Navigation navigation{target,
                                          webkit_navigation_action_is_user_gesture(action) != FALSE,
                                          webkit_navigation_action_is_redirect(action) != FALSE};
    switch (browsing::navigation_outside(navigation, self->local_scheme_)) {
        case browsing::NavigationOutside::stays:
            return FALSE;
        // The view must not load the page as well, so the navigation is ignored before the address
        // is handed over. TRUE reports the decision as made; refuse does the same without calling
        // open_.
        case browsing::NavigationOutside::offer:
            webkit_policy_decision_ignore(decision);
            if (self->open_)
                self->open_(target);
            return TRUE;
        case browsing::NavigationOutside::refuse:
            webkit_policy_decision_ignore(decision);
            return TRUE;
    }
    // Reached only by a value outside the three cases, which is then treated like stays.
    return FALSE;
}

gboolean OutsideLinks::on_context_menu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                                       GdkEvent* /*event*/, WebKitHitTestResult* hit,
                                       OutsideLinks* self) {
    if (webkit_hit_test_result_context_is_link(hit) == FALSE)
        return FALSE;
    const char* link = webkit_hit_test_result_get_link_uri(hit);
    if (link == nullptr ||
        !browsing::opens_link_outside(link, self->app_address_, self->local_scheme_)) {
        return FALSE;
    }
    // Counts along with node, including on continue, so the replacement lands in the slot the
    // engine's item had. A menu without that item is left as it is.
    guint position = 0;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr;
         node = node->next, ++position) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK)
            continue;
        // Removing the item takes its node out of the list being walked, so the loop must not go
        // on to node->next; the break below ends it.
        webkit_context_menu_remove(menu, item);
        webkit_context_menu_insert(menu, open_link_outside_item(self->open_, link),
                                   static_cast<gint>(position));
        break;
    }
    return FALSE;  // show the menu
}

}  // namespace runtime::gtk
