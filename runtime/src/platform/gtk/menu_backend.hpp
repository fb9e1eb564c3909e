// Menus as GTK widgets, built from the application's menu model each time they are shown: popups
// at the pointer, and menu bars on windows. Predefined items act here (editing commands on the
// web view, window actions, quit, about); every other item reports its activation.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "runtime/platform.hpp"

namespace runtime::gtk {

class GtkPlatform;

class GtkMenuBackend final : public MenuBackend {
public:
    explicit GtkMenuBackend(GtkPlatform& platform) : platform_(platform) {}

    Status popup(const MenuView& menu, std::string_view window_label) override;
    Status set_menu_bar(std::string_view window_label, const MenuView* menu) override;
    void on_activate(std::function<void(std::uint64_t token)> activated) override {
        activated_ = std::move(activated);
    }

private:
    struct Target;  // what an item's "activate" acts on

    GtkWidget* build_menu(const std::vector<MenuEntryView>& items, const std::string& window,
                          GtkAccelGroup* accelerators);
    // Null for an item that has no place on this desktop.
    GtkWidget* build_item(const MenuEntryView& item, const std::string& window,
                          GtkAccelGroup* accelerators);
    void perform(MenuAction action, const std::string& window);
    static void on_item_activate(GtkMenuItem* item, Target* target);

    GtkPlatform& platform_;
    std::function<void(std::uint64_t)> activated_;
};

}  // namespace runtime::gtk
