// Menus as native Win32 menus, built from the application's menu model each time they are shown:
// popups at the pointer (after the command that asked for one has returned), and menu bars on
// windows with their keyboard shortcuts. Predefined window items act here; every other item
// reports its activation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform.hpp"

namespace runtime::win32 {

class Win32Platform;

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct AcceleratorTableDeleter {
    void operator()(HACCEL table) const { DestroyAcceleratorTable(table); }
};
using AcceleratorTable = std::unique_ptr<std::remove_pointer_t<HACCEL>, AcceleratorTableDeleter>;

// The virtual-key code of a portable key name ("A", "5", "F5", "Enter", "Minus", …); 0 when the
// name has none.
WORD virtual_key(std::string_view key);
// "Ctrl+Shift+A": the shortcut as a menu shows it at the right of the item.
std::wstring accelerator_text(const Accelerator& accelerator);

class Win32MenuBackend final : public MenuBackend {
public:
    explicit Win32MenuBackend(Win32Platform& platform) : platform_(platform) {}

    Status popup(const MenuView& menu, std::string_view window_label) override;
    Status set_menu_bar(std::string_view window_label, const MenuView* menu) override;
    void on_activate(std::function<void(std::uint64_t token)> activated) override {
        activated_ = std::move(activated);
    }

    // A menu bar item or its shortcut was chosen in `window` (WM_COMMAND from a menu or an
    // accelerator). False when the id is not one of its menu bar's.
    bool command(HWND window, unsigned id);
    // Turns a key message for a window with a menu bar into that bar's command; true when it did.
    bool translate_accelerator(MSG& message) const;
    // The window is going: its menu bar goes with it.
    void window_gone(HWND window);

    // What an item does when chosen; its command id is its index in a menu's list plus one.
    struct Entry {
        std::uint64_t token = 0;
        MenuAction action = MenuAction::None;
    };
    struct Built {
        MenuHandle menu;
        std::vector<Entry> entries;
        std::vector<ACCEL> accelerators;
    };

private:
    struct Bar {
        HWND window = nullptr;
        MenuHandle menu;
        std::vector<Entry> entries;
        AcceleratorTable accelerators;
    };

    void choose(const Entry& entry, HWND window);
    void perform(MenuAction action, HWND window);

    Win32Platform& platform_;
    std::function<void(std::uint64_t)> activated_;
    std::vector<Bar> bars_;
};

// Builds the native menu of `items` (a popup menu, or a menu bar when `bar`), with the
// accelerators of its items when `with_accelerators`. Fails when the menu has more items than a
// menu can name.
Result<Win32MenuBackend::Built> build_native_menu(const std::vector<MenuEntryView>& items, bool bar,
                                                  bool with_accelerators);

}  // namespace runtime::win32
