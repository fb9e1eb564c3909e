#include "probe.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

namespace e2e {
namespace {

using nlohmann::json;

void visit(GtkWidget* widget, json& state);

// Windows with a web view and web views the probe has seen that are not finalized yet: a closed
// window that stays here is held by a reference someone never gave back.
struct Unfinalized {
    std::unordered_set<GObject*> windows;
    std::unordered_set<GObject*> web_views;
};
Unfinalized& unfinalized() {
    static auto* seen = new Unfinalized;
    return *seen;
}

// Data set on an object goes only when the object is finalized (a weak reference is told at
// dispose already, which a destroyed widget that is still referenced has been through).
void track(std::unordered_set<GObject*>& set, GObject* object) {
    if (!set.insert(object).second)
        return;
    struct Finalized {
        std::unordered_set<GObject*>* set;
        GObject* object;
    };
    g_object_set_data_full(object, "e2e-probe-finalized", new Finalized{&set, object},
                           [](gpointer data) {
                               const auto* gone = static_cast<Finalized*>(data);
                               gone->set->erase(gone->object);
                               delete gone;
                           });
}

void visit_children(GtkWidget* widget, json& state) {
    if (!GTK_IS_CONTAINER(widget))
        return;
    // The callback is a plain C function pointer, so its lambda cannot capture; the state travels
    // through this struct instead. It may live on the stack because the walk ends before
    // gtk_container_forall returns.
    struct Visit {
        json* state;
    } visit_data{&state};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { visit(child, *static_cast<Visit*>(data)->state); },
        &visit_data);
}

void visit(GtkWidget* widget, json& state) {
    const std::string_view type = G_OBJECT_TYPE_NAME(widget);
    const std::string_view name = gtk_widget_get_name(widget);
    if (type == "WebKitWebView") {
        track(unfinalized().web_views, G_OBJECT(widget));
        double zoom = 0;
        g_object_get(widget, "zoom-level", &zoom, nullptr);
        state["zoom"].push_back(zoom);
        // What the view names as its address: a navigation's destination from its start on.
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
        state["view_uris"].push_back(uri != nullptr ? uri : "");
    } else if (name == "find-bar" && GTK_IS_SEARCH_BAR(widget)) {
        state["find_bar"]["open"] = gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(widget)) != FALSE;
    } else if (name == "find-entry" && GTK_IS_ENTRY(widget)) {
        state["find_bar"]["text"] = gtk_entry_get_text(GTK_ENTRY(widget));
        state["find_bar"]["focused"] = gtk_widget_has_focus(widget) != FALSE;
    } else if (name == "find-count" && GTK_IS_LABEL(widget)) {
        state["find_bar"]["count"] = gtk_label_get_text(GTK_LABEL(widget));
    } else if (name == "link-status" && GTK_IS_LABEL(widget)) {
        state["link_status"]["visible"] = gtk_widget_get_mapped(widget) != FALSE;
        state["link_status"]["text"] = gtk_label_get_text(GTK_LABEL(widget));
    } else if (name == "permission-question" && GTK_IS_LABEL(widget)) {
        if (gtk_widget_get_mapped(widget) != FALSE)
            state["permission_questions"].push_back(gtk_label_get_text(GTK_LABEL(widget)));
    } else if (name == "site-permission" && GTK_IS_LABEL(widget)) {
        if (gtk_widget_get_mapped(widget) != FALSE)
            state["site_permissions"].push_back(gtk_label_get_text(GTK_LABEL(widget)));
    } else if (GTK_IS_MENU(widget) && gtk_widget_get_mapped(widget) != FALSE) {
        json items = json::array();
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* node = children; node != nullptr; node = node->next) {
            auto* child = GTK_WIDGET(node->data);
            if (!gtk_widget_get_visible(child))
                continue;
            if (GTK_IS_SEPARATOR_MENU_ITEM(child)) {
                items.push_back("-");
            } else if (GTK_IS_MENU_ITEM(child)) {
                const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(child));
                items.push_back(label != nullptr ? label : "");
            }
        }
        g_list_free(children);
        state["menus"].push_back(items);
        return;
    }
    visit_children(widget, state);
}

// The widget and every widget inside it, internal children included: what a window holds now.
std::uint64_t widgets_in(GtkWidget* widget) {
    // Starts at one for the widget itself: a plain box with two childless widgets gives 3.
    std::uint64_t count = 1;
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer total) {
                *static_cast<std::uint64_t*>(total) += widgets_in(child);
            },
            &count);
    return count;
}

gboolean write_state(gpointer data) {
    const auto* path = static_cast<std::string*>(data);
    json state = {{"zoom", json::array()},
                  {"view_uris", json::array()},
                  {"menus", json::array()},
                  {"permission_questions", json::array()},
                  {"site_permissions", json::array()}};
    GList* toplevels = gtk_window_list_toplevels();
    std::uint64_t widgets = 0;
    for (GList* node = toplevels; node != nullptr; node = node->next) {
        const std::size_t views_before = state["view_uris"].size();
        visit(GTK_WIDGET(node->data), state);
        // The toolkit's own top-levels (menus, tooltips) come and go as they like: only windows
        // that hold a web view are followed.
        if (state["view_uris"].size() > views_before)
            track(unfinalized().windows, G_OBJECT(node->data));
        widgets += widgets_in(GTK_WIDGET(node->data));
    }
    g_list_free(toplevels);
    state["widgets"] = widgets;
    state["unfinalized"] = {{"windows", unfinalized().windows.size()},
                            {"web_views", unfinalized().web_views.size()}};
    const std::string partial = *path + ".partial";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << state.dump();
    }
    std::rename(partial.c_str(), path->c_str());
    return G_SOURCE_CONTINUE;
}

}  // namespace

void start_native_state_probe(std::string path) {
    // The timer source owns the copied path; the last callback frees it when the source is
    // removed.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 100, write_state, new std::string(std::move(path)),
                       [](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace e2e
