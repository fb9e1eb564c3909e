// The seam between the portable core and a platform backend (gtk/ or win32/). A backend supplies
// mechanics only: the event loop, windows and their web views, request interception for the local
// origin, script injection and messaging, folders and launching. Policy stays in the core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/assets.hpp"
#include "runtime/config.hpp"
#include "runtime/context.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

// Opens addresses and files with the system's handlers. Tests put a recording one in its place.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens a URL or a path with its default handler, or with the program `with` when given
    // (started directly, never through a shell).
    virtual Status open(std::string_view target, const std::optional<std::string>& with) = 0;
    // Shows the items selected in the system's file manager.
    virtual Status reveal(std::span<const std::string> paths) = 0;
};

// The folders the platform knows for the current user (already joined with the identifier
// where the name says "app").
enum class Folder {
    AppData,
    AppLocalData,
    AppConfig,
    AppCache,
    AppLog,
    Home,
    Temp,
    Data,
    LocalData,
    Config,
    Cache
};

// Everything a backend needs to create one window's web view.
struct WebviewSetup {
    std::string label;      // the web view's label (the window's, here)
    std::string start_url;  // resolved: external address or local-origin address
    std::optional<std::string> data_directory;  // nothing: the engine's own default
    // The window entry's engine start-up arguments (where the engine has them); unset, the
    // backend's own.
    std::optional<std::string> browser_args;
    std::vector<std::string_view> page_scripts;  // main frame, before the page's own scripts
    std::string local_scheme;                    // the local origin, as the backend serves it
    std::string local_host;
    // Takes every bridge message as the page sent it, with the sender as the engine knows it
    // (never as the page claims), and calls `answer` once with the text to send back to that page.
    std::function<void(std::string_view text, Sender sender,
                       std::function<void(std::string)> answer)>
        on_message;
    // Opens an address the user sends out of the window with the system's handler, under the
    // opener's address scope; false when nothing opened it (refused, or no plugin opens addresses).
    std::function<bool(std::string_view url)> open_outside;
    // Answers a request path on the local origin.
    std::function<AssetResponse(std::string_view path)> on_asset;
};

// ---- What the core plugins ask of a backend ----------------------------------------------------
// Every query has a default that answers `not_available()` (an error of kind NotAvailable), so a
// backend offers only what it has; the plugins turn that answer into "Command <name> is not
// available on this platform".

// Desktop geometry in physical (device) pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
};

struct MonitorInfo {
    std::optional<std::string> name;
    PhysicalRect bounds;     // on the desktop
    PhysicalRect work_area;  // without panels and docks
    double scale_factor = 1.0;
};

// One window as the window system has it now.
struct WindowState {
    std::string title;
    PhysicalRect inner;  // the client area, on the desktop
    PhysicalRect outer;  // with the frame
    double scale_factor = 1.0;
    Theme theme = Theme::Light;
    bool focused = false;
    bool visible = false;
    bool enabled = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool decorated = false;
    bool resizable = false;
    bool maximizable = false;
    bool minimizable = false;
    bool closable = false;
    bool always_on_top = false;
};

// Windows by label: their state, the monitors, the pointer.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // In the order the windows were created.
    [[nodiscard]] virtual Result<std::vector<std::string>> window_labels() const {
        return not_available();
    }
    [[nodiscard]] virtual Result<WindowState> window_state(std::string_view /*label*/) const {
        return not_available();
    }
    [[nodiscard]] virtual Result<std::vector<MonitorInfo>> monitors() const {
        return not_available();
    }
    // Nothing when the system names no primary monitor.
    [[nodiscard]] virtual Result<std::optional<MonitorInfo>> primary_monitor() const {
        return not_available();
    }
    // The monitor the window is on; nothing when it is on none.
    [[nodiscard]] virtual Result<std::optional<MonitorInfo>> current_monitor(
        std::string_view /*label*/) const {
        return not_available();
    }
    // The pointer on the desktop.
    [[nodiscard]] virtual Result<PhysicalPosition> cursor_position() const {
        return not_available();
    }
    virtual Status set_maximized(std::string_view /*label*/, bool /*maximized*/) {
        return not_available();
    }
};

struct WebviewInfo {
    std::string label;
    std::string window_label;
};

// Web views by label, and the road of events into their pages.
class WebviewBackend {
public:
    virtual ~WebviewBackend() = default;
    [[nodiscard]] virtual Result<std::vector<WebviewInfo>> webviews() const {
        return not_available();
    }
    // The web view's area, relative to its window's client area.
    [[nodiscard]] virtual Result<PhysicalRect> webview_bounds(std::string_view /*label*/) const {
        return not_available();
    }
    // Opens or closes the engine's developer tools; does nothing while they are switched off.
    virtual Status toggle_devtools(std::string_view /*label*/) { return not_available(); }
    // Hands one event message (JSON text) to the page-side event script of the web view's page.
    virtual Status deliver_event(std::string_view /*label*/, const std::string& /*message*/) {
        return not_available();
    }
    // `gone` runs whenever a web view's page is replaced by another document, and when the web
    // view closes.
    virtual void on_page_gone(std::function<void(const std::string& webview_label)> /*gone*/) {}
};

// A straight-alpha RGBA raster, rows top to bottom, owned.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    [[nodiscard]] virtual Result<RgbaImage> decode_png(
        std::span<const std::uint8_t> /*bytes*/) const {
        return not_available();
    }
};

// A menu as a backend renders it: a snapshot of the application's menu model.
enum class MenuAction {
    None,
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    CloseWindow,
    Quit,
    About,
    Hide,
    HideOthers,
    ShowAll,
    Services,
    BringAllToFront,
};

// Copy, Cut, Paste, Select all, Undo and Redo: the web view carries them out itself, with its
// own shortcuts.
constexpr bool is_editing_action(MenuAction action) {
    switch (action) {
        case MenuAction::Copy:
        case MenuAction::Cut:
        case MenuAction::Paste:
        case MenuAction::SelectAll:
        case MenuAction::Undo:
        case MenuAction::Redo:
            return true;
        default:
            return false;
    }
}

// A keyboard shortcut; `key` is a portable key name ("A", "5", "F5", "Enter", "Space", "Up", ...).
struct Accelerator {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    std::string key;
};

struct MenuEntryView {
    enum class Kind { Item, Check, Submenu, Action };
    Kind kind = Kind::Item;
    std::uint64_t token = 0;  // names the item when it is activated
    std::string text;         // "&" marks the mnemonic, "&&" is a literal "&"
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const RgbaImage> icon;
    MenuAction action = MenuAction::None;  // Kind::Action only
    std::vector<MenuEntryView> children;   // Kind::Submenu only
};

struct MenuView {
    std::vector<MenuEntryView> items;
};

class MenuBackend {
public:
    virtual ~MenuBackend() = default;
    // Shows the menu at the pointer over the window.
    virtual Status popup(const MenuView& /*menu*/, std::string_view /*window_label*/) {
        return not_available();
    }
    // Puts the menu on the window as its menu bar, replacing any; null takes the menu bar away.
    virtual Status set_menu_bar(std::string_view /*window_label*/, const MenuView* /*menu*/) {
        return not_available();
    }
    // `activated` runs with the token of an item the user chose (not for Kind::Action items,
    // which the backend carries out itself).
    virtual void on_activate(std::function<void(std::uint64_t token)> /*activated*/) {}
};

class Platform {
public:
    virtual ~Platform() = default;

    // The local origin as this backend serves it (scheme and host).
    [[nodiscard]] virtual std::string local_scheme() const = 0;
    [[nodiscard]] virtual std::string local_host(std::string_view protocol) const = 0;

    [[nodiscard]] virtual std::optional<std::string> folder(Folder which) const = 0;
    virtual Launcher& launcher() = 0;

    // Creates a window and its web view from the entry. Only on the loop's thread.
    virtual Status create_window(const WindowEntry& entry, const WindowIcon& icon,
                                 WebviewSetup setup) = 0;

    // Runs the event loop; `on_ready` runs once when the loop is ready. Returns when the last
    // window has closed.
    virtual void run(std::function<void()> on_ready) = 0;

    // What the core plugins use. A backend that has none of it keeps these defaults.
    virtual WindowBackend& window_backend() {
        static WindowBackend none;
        return none;
    }
    virtual WebviewBackend& webview_backend() {
        static WebviewBackend none;
        return none;
    }
    virtual MenuBackend& menu_backend() {
        static MenuBackend none;
        return none;
    }
    [[nodiscard]] virtual const ImageDecoder& image_decoder() const {
        static const ImageDecoder none;
        return none;
    }
};

// Creates the backend the build picked: its event loop on the calling thread.
Result<std::unique_ptr<Platform>> create_platform(const AppContext& context);

}  // namespace runtime
