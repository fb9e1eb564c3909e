// What a person (or a window manager) sees of and does to a window, over Xlib and XTest.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using XDisplay = struct _XDisplay;

namespace e2e {

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // as _NET_WM_ICON holds it
};

enum Modifier : unsigned { kNone = 0, kCtrl = 1, kShift = 2, kAlt = 4 };

class X11Client {
public:
    explicit X11Client(const std::string& display);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // The first viewable top-level window with this title, waiting up to `timeout`.
    std::optional<unsigned long> find_window(const std::string& title,
                                             std::chrono::milliseconds timeout);
    // Every viewable top-level window with this title, now.
    std::vector<unsigned long> windows(const std::string& title);
    Size size(unsigned long window);
    Point position(unsigned long window);  // on the screen
    std::optional<Size> min_size_hint(unsigned long window);
    std::string wm_class(unsigned long window);
    std::optional<Icon> icon(unsigned long window);
    bool has_focus(unsigned long window);
    void resize(unsigned long window, int width, int height);
    // Asks the window to close, the way a window manager's close button does.
    void close(unsigned long window);
    // A real pointer click at window-relative coordinates, with modifier keys held.
    void click(unsigned long window, Point at, unsigned button = 1, unsigned modifiers = kNone);
    // A real key press and release, named by its X keysym ("F5", "r", "Left", "Return"), with
    // modifier keys held.
    void press_key(const std::string& keysym, unsigned modifiers = kNone);
    // Types printable ASCII text key by key, with Shift where the keyboard needs it.
    void type_text(const std::string& text);
    // Presses a mouse button at window-relative coordinates and keeps it down until
    // `release_button`, the way a person holds it while a popup menu opens.
    void press_button(unsigned long window, Point at, unsigned button);
    void release_button(unsigned button);
    // Moves the pointer to window-relative coordinates, pressing nothing.
    void move_pointer(unsigned long window, Point to);
    // The screen's root window: a screenshot of it shows popup menus too.
    unsigned long root_window();
    // Saves the window's pixels as a PNG file.
    bool screenshot(unsigned long window, const std::string& path);

    // Where the window shows this exact colour (0xRRGGBB) now: the centre of the pixels' bounding
    // box and how many there are; nothing when no pixel has it.
    struct Patch {
        Point centre;
        int count = 0;
    };
    std::optional<Patch> find_colour(unsigned long window, std::uint32_t rgb);
    // Gives the window the keyboard focus, as a window manager does when it is clicked.
    void focus(unsigned long window);
    // The colour (0xRRGGBB) of one pixel of the window, now.
    std::uint32_t pixel(unsigned long window, Point at);
    // Every viewable top-level window, now.
    std::vector<unsigned long> top_level_windows();

    // The top-most viewable top-level window under a point on the screen (a popup menu, say).
    std::optional<unsigned long> top_window_at(Point on_screen);

    // From now on, notes the requests clients send to the window manager (client messages to the
    // root window); with no window manager on the display, nothing else answers them.
    void watch_window_manager_requests();
    // The action (0 remove, 1 add, 2 toggle) of the next _NET_WM_STATE request about `window`
    // since watching began that names `state` ("_NET_WM_STATE_MAXIMIZED_VERT").
    std::optional<long> next_state_request(unsigned long window, const std::string& state,
                                           std::chrono::milliseconds timeout);

private:
    XDisplay* display_;
};

}  // namespace e2e
