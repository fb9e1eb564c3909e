#include "platform/win32/menu_backend.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/win32/loop_call.hpp"
#include "platform/win32/platform.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/window.hpp"

namespace runtime::win32 {

namespace {

// Command ids are 16 bits; the system keeps the top of that range for its own commands.
constexpr std::size_t kMaxMenuEntries = 0xEFFF;

// Items this backend cannot carry out: the web view keeps its own editing commands and
// shortcuts, and the others belong to another desktop's application menu (or, for full screen,
// to a window state this backend does not offer).
bool has_no_place_here(MenuAction action) {
    if (is_editing_action(action))
        return true;
    switch (action) {
        case MenuAction::Fullscreen:
        case MenuAction::Hide:
        case MenuAction::HideOthers:
        case MenuAction::ShowAll:
        case MenuAction::Services:
        case MenuAction::BringAllToFront:
            return true;
        default:
            return false;
    }
}

// State of one build, shared by the recursion into submenus: every level appends to the same two
// lists, so ids are unique across the whole tree. A submenu "File" holding two items, followed by
// a top-level item, gives ids 1, 2 and 3; the submenu itself takes no id.
struct Builder {
    bool with_accelerators;
    std::vector<Win32MenuBackend::Entry> entries;
    std::vector<ACCEL> accelerators;

    // Appends the items to `menu` in order and calls itself for submenus. The first failure stops
    // the build and is passed up; what was appended so far is freed by the handles that own the
    // menus.
    Status fill(HMENU menu, const std::vector<MenuEntryView>& items) {
        using Kind = MenuEntryView::Kind;
        for (const MenuEntryView& item : items) {
            if (item.kind == Kind::Action && item.action == MenuAction::Separator) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            // Skipped before an entry is made, so a left-out item uses up no id and the ids stay
            // in step with the list.
            if (item.kind == Kind::Action && has_no_place_here(item.action))
                continue;
            std::wstring text = widen(item.text);
            // The tab makes the menu draw the shortcut in its own right-hand column. It is only
            // text: an item shows it in a popup too, where no key is bound to it.
            if (item.accelerator)
                text += L"\t" + accelerator_text(*item.accelerator);
            UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
            if (item.kind == Kind::Submenu) {
                MenuHandle child(CreatePopupMenu());
                if (!child)
                    return Error{"cannot create a menu: " + os_error_text(GetLastError())};
                // The child is filled before it is attached, while `child` still owns it. An early
                // return here or a failed append therefore destroys it, and the parent never holds
                // a half-built submenu.
                if (auto filled = fill(child.get(), item.children); !filled)
                    return filled;
                if (AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(child.get()),
                                text.c_str()) == FALSE) {
                    return Error{"cannot build a menu: " + os_error_text(GetLastError())};
                }
                static_cast<void>(child.release());  // the parent menu owns it now
                continue;
            }
            // Checked before the push, so the highest id is 0xEFFF (61439), which fits the WORD
            // below and stays under the system's own command range.
            if (entries.size() >= kMaxMenuEntries)
                return Error{"a menu may hold at most " + std::to_string(kMaxMenuEntries) +
                             " items"};
            entries.push_back(
                {item.token, item.kind == Kind::Action ? item.action : MenuAction::None});
            // Taken after the push, so the first entry gets id 1. Id 0 must stay free, because the
            // popup call returns 0 when nothing was chosen.
            const auto id = static_cast<WORD>(entries.size());
            if (item.kind == Kind::Check && item.checked)
                flags |= MF_CHECKED;
            if (AppendMenuW(menu, flags, id, text.c_str()) == FALSE)
                return Error{"cannot build a menu: " + os_error_text(GetLastError())};
            // The accelerator table has no flag for the Windows key, so such a shortcut is shown
            // but not bound. A disabled item gets no binding either.
            if (with_accelerators && item.accelerator && item.enabled && !item.accelerator->super) {
                // A key name without a virtual-key code leaves the item usable by mouse, just
                // without a working shortcut.
                if (const WORD key = virtual_key(item.accelerator->key); key != 0) {
                    // FVIRTKEY makes the table compare key codes instead of characters; the Ctrl,
                    // Shift and Alt flags are meant for that mode.
                    BYTE modifiers = FVIRTKEY;
                    if (item.accelerator->ctrl)
                        modifiers |= FCONTROL;
                    if (item.accelerator->shift)
                        modifiers |= FSHIFT;
                    if (item.accelerator->alt)
                        modifiers |= FALT;
                    accelerators.push_back(ACCEL{modifiers, key, id});
                }
            }
        }
        return ok_status();
    }
};

Error window_missing(std::string_view label) {
    return Error{"window " + std::string(label) + " not found"};
}

}  // namespace

// Tries the named keys, then single characters, then function keys. Names are matched with their
// exact case, so "Enter" is found and "enter" gives 0, while single letters work in both cases.
WORD virtual_key(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, WORD>, 27> kKeys = {{
        {"Enter", VK_RETURN},    {"Space", VK_SPACE},       {"Tab", VK_TAB},
        {"Escape", VK_ESCAPE},   {"Backspace", VK_BACK},    {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},   {"Home", VK_HOME},         {"End", VK_END},
        {"PageUp", VK_PRIOR},    {"PageDown", VK_NEXT},     {"Up", VK_UP},
        {"Down", VK_DOWN},       {"Left", VK_LEFT},         {"Right", VK_RIGHT},
        {"Minus", VK_OEM_MINUS}, {"Equal", VK_OEM_PLUS},    {"Plus", VK_OEM_PLUS},
        {"Comma", VK_OEM_COMMA}, {"Period", VK_OEM_PERIOD}, {"Slash", VK_OEM_2},
        {"Backslash", VK_OEM_5}, {"Semicolon", VK_OEM_1},   {"Quote", VK_OEM_7},
        {"Backquote", VK_OEM_3}, {"BracketLeft", VK_OEM_4}, {"BracketRight", VK_OEM_6},
    }};
    for (const auto& [name, code] : kKeys) {
        if (name == key)
            return code;
    }
    // The virtual-key codes of letters and digits equal their upper-case ASCII codes, so 'a'
    // becomes 'A' (0x41) and '5' stays 0x35.
    if (key.size() == 1) {
        const char c = key.front();
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return static_cast<WORD>(c);
        if (c >= 'a' && c <= 'z')
            return static_cast<WORD>(c - 'a' + 'A');
    }
    // A lone "F" was already answered as a letter above. "F12" is read digit by digit, 1 and then
    // 12, and gives VK_F1 + 11; "F0", "F25" and "Fx" give 0.
    if (key.size() >= 2 && key.size() <= 3 && key.front() == 'F') {
        int number = 0;
        for (const char digit : key.substr(1)) {
            if (digit < '0' || digit > '9')
                return 0;
            number = number * 10 + (digit - '0');
        }
        if (number >= 1 && number <= 24)
            return static_cast<WORD>(VK_F1 + number - 1);
    }
    return 0;
}

// The modifiers come in a fixed order, whatever order the shortcut was written in: Ctrl, Alt and
// Shift with A give "Ctrl+Alt+Shift+A".
std::wstring accelerator_text(const Accelerator& accelerator) {
    std::wstring text;
    if (accelerator.ctrl)
        text += L"Ctrl+";
    if (accelerator.alt)
        text += L"Alt+";
    if (accelerator.shift)
        text += L"Shift+";
    if (accelerator.super)
        text += L"Win+";
    return text + widen(accelerator.key);
}

Result<Win32MenuBackend::Built> build_native_menu(const std::vector<MenuEntryView>& items, bool bar,
                                                  bool with_accelerators) {
    // The two kinds are not interchangeable: SetMenu needs a menu from CreateMenu, and
    // TrackPopupMenuEx one from CreatePopupMenu.
    MenuHandle menu(bar ? CreateMenu() : CreatePopupMenu());
    if (!menu)
        return Error{"cannot create a menu: " + os_error_text(GetLastError())};
    Builder builder{with_accelerators, {}, {}};
    if (auto filled = builder.fill(menu.get(), items); !filled)
        return filled.error();
    return Win32MenuBackend::Built{std::move(menu), std::move(builder.entries),
                                   std::move(builder.accelerators)};
}

// Returns before the menu is on screen. Success means that the menu was built and queued; a
// failure to show it later is not reported to the caller.
Status Win32MenuBackend::popup(const MenuView& view, std::string_view window_label) {
    const Win32Window* window = platform_.find(window_label);
    if (window == nullptr)
        return window_missing(window_label);
    if (IsWindowVisible(window->handle()) == FALSE)
        return Error{"window " + std::string(window_label) + " is not shown"};
    auto built = build_native_menu(view.items, false, false);
    if (!built)
        return built.error();
    // The menu runs its own loop until it closes: after the command's answer, not inside it.
    auto shown = std::make_shared<Built>(std::move(built).value());
    // std::function needs a copyable callable and Built can only be moved, hence the shared
    // pointer. The window is kept by label and looked up again, since it may have closed before
    // this runs.
    call_soon([this, shown, label = std::string(window_label)] {
        const Win32Window* target = platform_.find(label);
        if (target == nullptr)
            return;
        HWND hwnd = target->handle();
        POINT at{};
        GetCursorPos(&at);
        // The owner must be the foreground window, or the menu would not close when the user
        // clicks elsewhere.
        SetForegroundWindow(hwnd);
        // TPM_RETURNCMD makes the call block and return the chosen id, and TPM_NONOTIFY keeps the
        // menu from sending messages to the window, so the choice does not reach command() as
        // well. Dismissing the menu gives 0, which the range check below drops.
        const auto id = static_cast<unsigned>(TrackPopupMenuEx(
            shown->menu.get(),
            TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x,
            at.y, hwnd, nullptr));
        // An empty message makes the owner's thread go round its queue once more; without it, a
        // popup opened right afterwards may vanish at once.
        PostMessageW(hwnd, WM_NULL, 0, 0);
        if (id >= 1 && id <= shown->entries.size())
            choose(shown->entries[id - 1], hwnd);
    });
    return ok_status();
}

// Replaces the window's menu bar, or removes it when `view` is null. The new bar is built
// completely before the window is touched, so a failed build or a failed SetMenu leaves the old
// bar in place and in bars_.
Status Win32MenuBackend::set_menu_bar(std::string_view window_label, const MenuView* view) {
    const Win32Window* window = platform_.find(window_label);
    if (window == nullptr)
        return window_missing(window_label);
    HWND hwnd = window->handle();
    Bar bar;
    bar.window = hwnd;
    if (view != nullptr) {
        auto built = build_native_menu(view->items, true, true);
        if (!built)
            return built.error();
        bar.menu = std::move(built->menu);
        bar.entries = std::move(built->entries);
        // A table needs at least one entry. Without any, the handle stays null and
        // translate_accelerator() lets the keys through. The system copies the array, so `built`
        // may go afterwards.
        if (!built->accelerators.empty()) {
            bar.accelerators.reset(CreateAcceleratorTableW(
                built->accelerators.data(), static_cast<int>(built->accelerators.size())));
        }
    }
    if (SetMenu(hwnd, bar.menu.get()) == FALSE)
        return Error{"cannot set the menu bar: " + os_error_text(GetLastError())};
    DrawMenuBar(hwnd);
    // The replaced bar's menu is destroyed with its entry, once the window no longer shows it.
    const auto old = std::find_if(bars_.begin(), bars_.end(),
                                  [hwnd](const Bar& each) { return each.window == hwnd; });
    if (old != bars_.end())
        bars_.erase(old);
    // A removed bar leaves no entry, so bars_ holds only windows that have a menu, at most once
    // each.
    if (bar.menu)
        bars_.push_back(std::move(bar));
    return ok_status();
}

bool Win32MenuBackend::command(HWND window, unsigned id) {
    const auto bar = std::find_if(bars_.begin(), bars_.end(),
                                  [window](const Bar& each) { return each.window == window; });
    if (bar == bars_.end() || id < 1 || id > bar->entries.size())
        return false;
    const Entry entry = bar->entries[id - 1];  // the bar may change while the item acts
    choose(entry, window);
    return true;
}

bool Win32MenuBackend::translate_accelerator(MSG& message) const {
    if (message.hwnd == nullptr || bars_.empty())
        return false;
    // Keyboard focus is often in a child window such as the web view, but the bars are recorded by
    // top-level window, so the search goes by the root.
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    for (const Bar& bar : bars_) {
        // On a match the system sends WM_COMMAND with the item's id to the root window before this
        // call returns; the key message itself must then not be dispatched.
        if (bar.window == root && bar.accelerators)
            return TranslateAcceleratorW(root, bar.accelerators.get(), &message) != 0;
    }
    return false;
}

// Does nothing for a window without a menu bar, so calling it twice is harmless.
void Win32MenuBackend::window_gone(HWND window) {
    // Taken off the window first: a window destroys the menu it still shows.
    const auto bar = std::find_if(bars_.begin(), bars_.end(),
                                  [window](const Bar& each) { return each.window == window; });
    if (bar == bars_.end())
        return;
    SetMenu(window, nullptr);
    bars_.erase(bar);
}

// A predefined action is handled here and its token is not reported; without an action the token
// goes to the callback, if one is set.
void Win32MenuBackend::choose(const Entry& entry, HWND window) {
    if (entry.action != MenuAction::None)
        perform(entry.action, window);
    else if (activated_)
        activated_(entry.token);
}

void Win32MenuBackend::perform(MenuAction action, HWND window) {
    switch (action) {
        case MenuAction::Minimize:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case MenuAction::Maximize:
            // Works as a toggle: choosing Maximize on a maximized window restores it.
            ShowWindow(window, IsZoomed(window) != FALSE ? SW_RESTORE : SW_MAXIMIZE);
            break;
        case MenuAction::CloseWindow:
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        case MenuAction::Quit:
            // Only asks each window to close. The messages are posted, so no window goes away
            // while this list is being walked, and the loop ends once the last window has reported
            // its destruction.
            for (const Win32Window* each : platform_.windows_in_order())
                PostMessageW(each->handle(), WM_CLOSE, 0, 0);
            break;
        case MenuAction::About: {
            const std::wstring about = widen(platform_.about_text());
            MessageBoxW(window, about.c_str(), L"About", MB_OK | MB_ICONINFORMATION);
            break;
        }
        default:
            break;
    }
}

}  // namespace runtime::win32
