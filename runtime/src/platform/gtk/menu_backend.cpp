/*
 * Builds GTK menus from the portable menu view, as popups over a page or as a window's menu bar,
 * and carries out what the user picks. Both entry points go through `build_item`, which recurses
 * through `build_menu` for submenus. An accelerator group is passed down for a bar and null for a
 * popup, and that decides whether shortcuts work or are merely shown. A picked item arrives in
 * `on_item_activate`, which runs a predefined action through `perform` or reports the item's token
 * to the `activated_` callback.
 */
#include "platform/gtk/menu_backend.hpp"

#include <array>
#include <memory>
#include <utility>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/images.hpp"
#include "platform/gtk/platform.hpp"
#include "platform/gtk/popup_trigger.hpp"
#include "platform/gtk/window.hpp"

namespace runtime::gtk {

// What an item's handler needs when it is picked, one per connected item and owned by the signal
// connection. `backend` is a plain pointer, so the backend must outlive the menus it builds. The
// window is kept by label rather than by pointer and looked up again at activation, since it may
// have closed by then.
struct GtkMenuBackend::Target {
    GtkMenuBackend* backend;
    std::uint64_t token;
    MenuAction action;
    std::string window;
};

namespace {

// Width and height in pixels of an icon in a menu.
constexpr int kIconSize = 16;

// "&File" → "_File": the menu model marks mnemonics with "&", GTK with "_".
std::string mnemonic_text(std::string_view text) {
    // "R&&&D" becomes "R&_D": the first two "&" make one literal "&", the third marks the D.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                // Steps over the second "&" of the pair, which would otherwise be read as a
                // mnemonic mark.
                ++i;
            } else {
                out += '_';
            }
        } else if (text[i] == '_') {
            // GTK shows a doubled underscore as one; a single one would turn the next letter into
            // a mnemonic.
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

// GDK's name for a portable key name.
std::string gdk_key_name(const std::string& key) {
    // The array size must match the rows. A larger size would leave empty pairs at the end, and
    // those would match an empty key name. Names are compared exactly, case included.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kNames = {{
        {"Enter", "Return"},
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Escape", "Escape"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Minus", "minus"},
        {"Equal", "equal"},
        {"Comma", "comma"},
        {"Period", "period"},
        {"Slash", "slash"},
        {"Backslash", "backslash"},
        {"Semicolon", "semicolon"},
        {"Quote", "apostrophe"},
        {"Backquote", "grave"},
        {"BracketLeft", "bracketleft"},
        {"BracketRight", "bracketright"},
        {"Plus", "plus"},
    }};
    for (const auto& [name, gdk] : kNames) {
        if (name == key)
            return std::string(gdk);
    }
    // "S" gives "s" and "5" stays "5". Shift comes from the accelerator's own flag, not from a
    // capital letter.
    if (key.size() == 1)
        return std::string(1, static_cast<char>(g_ascii_tolower(key.front())));
    return key;  // F1–F24 are spelled alike
}

// Ctrl+Shift+"S" gives the key value of "s" with the control and shift bits. When GDK does not
// know the name the result is false and `modifiers` is left untouched, so callers use the outputs
// only after true.
bool accelerator_keys(const Accelerator& accelerator, guint& key, GdkModifierType& modifiers) {
    key = gdk_keyval_from_name(gdk_key_name(accelerator.key).c_str());
    if (key == GDK_KEY_VoidSymbol || key == 0)
        return false;
    int mask = 0;
    if (accelerator.ctrl)
        mask |= GDK_CONTROL_MASK;
    if (accelerator.shift)
        mask |= GDK_SHIFT_MASK;
    if (accelerator.alt)
        mask |= GDK_MOD1_MASK;
    if (accelerator.super)
        mask |= GDK_SUPER_MASK;
    modifiers = static_cast<GdkModifierType>(mask);
    return true;
}

// Items that belong to another desktop's application menu.
bool has_no_place_here(MenuAction action) {
    // `build_item` answers these with null and its callers skip them, so they are left out rather
    // than greyed out.
    return action == MenuAction::Hide || action == MenuAction::HideOthers ||
           action == MenuAction::ShowAll || action == MenuAction::Services ||
           action == MenuAction::BringAllToFront;
}

// Null means that the action is not an editing command; `perform` then goes on to the window
// actions.
const char* editing_command(MenuAction action) {
    switch (action) {
        case MenuAction::Copy:
            return WEBKIT_EDITING_COMMAND_COPY;
        case MenuAction::Cut:
            return WEBKIT_EDITING_COMMAND_CUT;
        case MenuAction::Paste:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuAction::SelectAll:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        case MenuAction::Undo:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case MenuAction::Redo:
            return WEBKIT_EDITING_COMMAND_REDO;
        default:
            return nullptr;
    }
}

// The item's label, with its shortcut shown at the right.
GtkWidget* item_label(const MenuEntryView& item, GtkWidget* menu_item) {
    GtkWidget* label = gtk_accel_label_new("");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), mnemonic_text(item.text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), menu_item);
    guint key = 0;
    GdkModifierType modifiers{};
    if (item.accelerator && accelerator_keys(*item.accelerator, key, modifiers)) {
        // Sets the text of the shortcut directly, so it shows in popups too, where no accelerator
        // is installed.
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
    }
    return label;
}

void destroy_when_hidden(GtkWidget* menu) {
    // The unary plus turns the lambda into a plain function pointer, which `G_CALLBACK` can cast.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                         // After GTK has finished with the activation that hid it; the reference
                         // keeps the menu valid should its window go first.
                         post_once([menu = GObjectPtr<GtkMenuShell>::share(shell)] {
                             gtk_widget_destroy(GTK_WIDGET(menu.get()));
                         });
                     }),
                     nullptr);
}

}  // namespace

void GtkMenuBackend::on_item_activate(GtkMenuItem* /*item*/, Target* target) {
    // Application items carry `None` and are known by their token. A predefined action is handled
    // here and does not reach `activated_`.
    if (target->action != MenuAction::None) {
        target->backend->perform(target->action, target->window);
    } else if (target->backend->activated_) {
        target->backend->activated_(target->token);
    }
}

GtkWidget* GtkMenuBackend::build_item(const MenuEntryView& item, const std::string& window,
                                      GtkAccelGroup* accelerators) {
    using Kind = MenuEntryView::Kind;
    // A separator is an action in the model, so it is caught before a label and a handler are made
    // for it.
    if (item.kind == Kind::Action && item.action == MenuAction::Separator)
        return gtk_separator_menu_item_new();
    if (item.kind == Kind::Action && has_no_place_here(item.action))
        return nullptr;

    GtkWidget* widget = item.kind == Kind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    GtkWidget* label = item_label(item, widget);
    // An icon of zero width counts as no icon.
    if (item.icon && item.icon->width > 0) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GObjectPtr<GdkPixbuf> pixbuf = pixbuf_from_rgba(*item.icon);
        // Scaling does not keep the proportions: a 32×16 icon is squeezed to 16×16. One that is
        // already 16×16 is used as it is.
        if (pixbuf && (item.icon->width != kIconSize || item.icon->height != kIconSize)) {
            pixbuf = GObjectPtr<GdkPixbuf>::adopt(
                gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
        }
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(widget), box);
    } else {
        gtk_container_add(GTK_CONTAINER(widget), label);
    }
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);

    // A submenu's heading returns here, without a handler or a shortcut of its own; it has already
    // been given its enabled state.
    if (item.kind == Kind::Submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                  build_menu(item.children, window, accelerators));
        return widget;
    }
    // Before the handler is connected: setting the state emits "activate".
    if (item.kind == Kind::Check)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked ? TRUE : FALSE);

    // An action is kept for the `Action` kind alone, so a check item is reported by its token
    // whatever its action field holds.
    auto target = std::make_unique<Target>(Target{
        this, item.token, item.kind == Kind::Action ? item.action : MenuAction::None, window});
    // The longer connect call is used because it takes a destroy notify: the `Target` is deleted
    // when the connection goes, at the latest with the widget.
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                          give_to_glib(std::move(target)), take_back_closure_data<Target>,
                          GConnectFlags{});

    // In a menu bar the shortcut works; the web view keeps its own editing shortcuts.
    guint key = 0;
    GdkModifierType modifiers{};
    if (accelerators != nullptr && item.accelerator && !is_editing_action(item.action) &&
        accelerator_keys(*item.accelerator, key, modifiers)) {
        // The shortcut emits the same "activate" signal as a click, so both end in
        // `on_item_activate`.
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers,
                                   GTK_ACCEL_VISIBLE);
    }
    return widget;
}

GtkWidget* GtkMenuBackend::build_menu(const std::vector<MenuEntryView>& items,
                                      const std::string& window, GtkAccelGroup* accelerators) {
    GtkWidget* menu = gtk_menu_new();
    if (accelerators != nullptr)
        gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
    for (const auto& item : items) {
        // Null stands for an item left out on this desktop.
        if (GtkWidget* widget = build_item(item, window, accelerators))
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    return menu;
}

Status GtkMenuBackend::popup(const MenuView& view, std::string_view window_label) {
    BrowserWindow* browser = platform_.find(window_label);
    if (browser == nullptr || browser->web_view() == nullptr)
        return Error{"window " + std::string(window_label) + " not found"};
    GtkWidget* anchor = GTK_WIDGET(browser->web_view());
    GdkWindow* surface = gtk_widget_get_window(anchor);
    // The web view has no GDK window until it is realized, and the popup needs one to find its
    // trigger event.
    if (surface == nullptr)
        return Error{"window " + std::string(window_label) + " is not shown"};

    GtkWidget* menu = build_menu(view.items, browser->label(), nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), anchor, nullptr);
    // Connected before the menu opens, so that its first "deactivate" is not missed.
    destroy_when_hidden(menu);
    // For a GtkMenu this shows the items but not the menu itself, which opens with the popup call
    // below.
    gtk_widget_show_all(menu);

    const GdkEventPtr trigger = popup_trigger(surface);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger.get());
    // Success means that the menu was asked to open. The choice comes later through the items'
    // handlers, or not at all if the user dismisses it.
    return ok_status();
}

Status GtkMenuBackend::set_menu_bar(std::string_view window_label, const MenuView* view) {
    BrowserWindow* browser = platform_.find(window_label);
    if (browser == nullptr)
        return Error{"window " + std::string(window_label) + " not found"};
    // A null view takes the menu bar away.
    if (view == nullptr) {
        browser->set_menu_bar(nullptr, nullptr);
        return ok_status();
    }
    // A new group for each bar keeps an earlier bar's shortcuts out of this one. This handle gives
    // up its reference when the function returns.
    GObjectPtr<GtkAccelGroup> accelerators =
        GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& item : view->items) {
        if (GtkWidget* widget = build_item(item, browser->label(), accelerators.get())) {
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), widget);
        }
    }
    browser->set_menu_bar(bar, accelerators.get());
    return ok_status();
}

void GtkMenuBackend::perform(MenuAction action, const std::string& window) {
    BrowserWindow* browser = platform_.find(window);
    if (browser == nullptr)
        return;  // the window has gone meanwhile
    GtkWindow* gtk_window = browser->window();
    // Editing commands come first because they act on the page in the web view, while the switch
    // below acts on the window.
    if (const char* command = editing_command(action)) {
        webkit_web_view_execute_editing_command(browser->web_view(), command);
        return;
    }
    switch (action) {
        case MenuAction::Minimize:
            gtk_window_iconify(gtk_window);
            break;
        case MenuAction::Maximize:
            if (gtk_window_is_maximized(gtk_window) != FALSE) {
                gtk_window_unmaximize(gtk_window);
            } else {
                gtk_window_maximize(gtk_window);
            }
            break;
        case MenuAction::Fullscreen: {
            GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(gtk_window));
            // Read from GDK at each use, so a change made by the window manager counts too. A
            // window without a surface counts as not fullscreen.
            const bool full = surface != nullptr &&
                              (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
            if (full) {
                gtk_window_unfullscreen(gtk_window);
            } else {
                gtk_window_fullscreen(gtk_window);
            }
            break;
        }
        case MenuAction::CloseWindow:
            // Asks as the title bar's close button does, so a "delete-event" handler can still
            // refuse.
            gtk_window_close(gtk_window);
            break;
        case MenuAction::Quit:
            // Quitting is a close request to each window in turn, so one that refuses stays open.
            for (BrowserWindow* each : platform_.windows_in_order())
                gtk_window_close(each->window());
            break;
        case MenuAction::About: {
            const AppContext& app = platform_.app();
            // The configured name and version win over the package's. Both are held in locals
            // because the call below reads their characters through plain pointers.
            const std::string name = app.config.product_name.value_or(app.package.name);
            const std::string version = app.config.version.value_or(app.package.version.text());
            gtk_show_about_dialog(gtk_window, "program-name", name.c_str(), "version",
                                  version.c_str(), nullptr);
            break;
        }
        default:
            break;
    }
}

}  // namespace runtime::gtk
