/*
 * Drives and inspects the windows of other programs through its own X connection. Windows are
 * found by listing the children of the root, and input is faked with XTest, so it reaches programs
 * as if from real devices. Window-relative points are turned into screen coordinates through
 * position(). XSync follows most changes so that the server has processed them before the call
 * returns, though the program under test may still be reacting. One process-wide error handler
 * lets queries about vanished windows fail quietly.
 */
#include "x11_client.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

// Prefers the UTF-8 title in _NET_WM_NAME and falls back to the older WM_NAME through XFetchName.
// The length 1024 counts 32-bit units, so up to 4096 bytes are read. A window without the first
// property leaves data null, which leads to the fallback.
std::optional<std::string> title_of(Display* display, Window window) {
    const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        std::string title(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        std::string title(name);
        XFree(name);
        return title;
    }
    return std::nullopt;
}

// Presses or releases the left-hand key of each modifier in the mask; kCtrl | kShift sends
// Control_L and then Shift_L. The server keeps a key down until it is released, so each call with
// true needs a matching one with false.
void hold(Display* display, unsigned modifiers, bool down) {
    const std::pair<unsigned, KeySym> keys[] = {
        {kCtrl, XK_Control_L}, {kShift, XK_Shift_L}, {kAlt, XK_Alt_L}};
    for (const auto& [flag, keysym] : keys) {
        if ((modifiers & flag) != 0)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, 0);
    }
}

// The handler that was in place before the first X11Client; errors other than vanished windows are
// passed on to it.
XErrorHandler previous_error_handler = nullptr;

// A window of another program can go between listing it and asking about it (its program has
// just ended): the query fails and the caller skips the window. Other errors stay fatal.
int ignore_vanished_windows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        return 0;
    return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

// The viewable children of the root window, each with whether a window manager would manage it
// (popup menus and tooltips place themselves and would not).
std::vector<std::pair<Window, bool>> viewable_top_levels(Display* display) {
    std::vector<std::pair<Window, bool>> found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Sends requests still buffered on this connection and waits for them, so the listing reflects
    // them.
    XSync(display, False);
    // XQueryTree lists children from the bottom of the stack to the top, and the result keeps that
    // order.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0)
            continue;
        if (attributes.map_state == IsViewable)
            found.emplace_back(children[i], attributes.override_redirect == False);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

}  // namespace

X11Client::X11Client(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr)
        throw std::runtime_error("cannot open display " + display);
    // The handler belongs to the process, not to a connection, so it is installed once. A second
    // installation would store ignore_vanished_windows as its own predecessor, and any other error
    // would then recurse without end.
    if (previous_error_handler == nullptr)
        previous_error_handler = XSetErrorHandler(ignore_vanished_windows);
}

X11Client::~X11Client() {
    XCloseDisplay(display_);
}

// Matches the whole title exactly and ignores the managed flag, so popups with that title are
// included. The result runs from the lowest window to the topmost.
std::vector<unsigned long> X11Client::windows(const std::string& title) {
    std::vector<unsigned long> found;
    for (const auto& [window, managed] : viewable_top_levels(display_)) {
        if (title_of(display_, window) == title)
            found.push_back(window);
    }
    return found;
}

std::optional<unsigned long> X11Client::find_window(const std::string& title,
                                                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks at least once, even with a zero timeout, then about every 50 ms. If several windows
    // match, the lowest in the stack is returned.
    do {
        if (const auto found = windows(title); !found.empty())
            return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

Size X11Client::size(unsigned long window) {
    XSync(display_, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.width, attributes.height};
}

Point X11Client::position(unsigned long window) {
    int x = 0;
    int y = 0;
    Window child = 0;
    // Translates the window's own corner into root coordinates. The x and y in its attributes
    // would be relative to its parent, which need not be the root.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

std::optional<Size> X11Client::min_size_hint(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    // The minimum fields mean something only when PMinSize is set; hints without that flag count
    // as no minimum.
    if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0 ||
        (hints.flags & PMinSize) == 0)
        return std::nullopt;
    return Size{hints.min_width, hints.min_height};
}

// Joins the two parts as "name/class", or returns an empty string when the window has no WM_CLASS.
std::string X11Client::wm_class(unsigned long window) {
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0)
        return {};
    std::string out = std::string(hint.res_name) + "/" + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return out;
}

// _NET_WM_ICON holds width, height and then the ARGB pixels row by row, possibly followed by
// further sizes; only the first icon is taken. For a 16 by 16 icon the pixels are values[2] to
// values[257]. If the property ends early, argb holds fewer than width times height entries.
std::optional<Icon> X11Client::icon(unsigned long window) {
    const Atom net_icon = XInternAtom(display_, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, net_icon, 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) != Success ||
        data == nullptr || count < 2) {
        return std::nullopt;
    }
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // format 32 comes as longs
    Icon icon{static_cast<int>(values[0]), static_cast<int>(values[1]), {}};
    for (unsigned long i = 2;
         i < count && icon.argb.size() < static_cast<std::size_t>(icon.width) *
                                             static_cast<std::size_t>(icon.height);
         ++i) {
        // On 64-bit systems each long carries a 32-bit value, so the cast keeps just that part.
        icon.argb.push_back(static_cast<std::uint32_t>(values[i]));
    }
    XFree(data);
    return icon;
}

// True only for the exact window; focus on one of its children does not count.
bool X11Client::has_focus(unsigned long window) {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused == window;
}

void X11Client::resize(unsigned long window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

// Asks the program to close the window, as a window manager's close button does, instead of
// destroying it. With NoEventMask the message goes to the client that created the window. The
// program decides what to do, so the window may still exist when this returns.
void X11Client::close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void X11Client::click(unsigned long window, Point at, unsigned button, unsigned modifiers) {
    const Point origin = position(window);
    // With the window at (100, 50) and a point of (10, 20), the pointer goes to (110, 70). The -1
    // means the screen the pointer is on.
    XTestFakeMotionEvent(display_, -1, origin.x + at.x, origin.y + at.y, 0);
    XSync(display_, False);
    // Gives the program time to handle the motion, such as hover changes, before the button goes
    // down.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    hold(display_, modifiers, true);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    // Released after the button, so that both the press and the release carry the modifiers.
    hold(display_, modifiers, false);
    XSync(display_, False);
}

void X11Client::focus(unsigned long window) {
    XRaiseWindow(display_, window);
    // Sets the focus directly, without needing a window manager. The window must be viewable, or
    // the server answers BadMatch, which the error handler does not ignore.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

// Takes X keysym names without the XK_ prefix, such as "Return". Both lookups come before the
// first event, so an exception here leaves no modifier held down. The key goes to whichever window
// has the focus.
void X11Client::press_key(const std::string& keysym, unsigned modifiers) {
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    if (symbol == NoSymbol)
        throw std::runtime_error("no keysym named " + keysym);
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    if (code == 0)
        throw std::runtime_error("no key for keysym " + keysym);
    hold(display_, modifiers, true);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    hold(display_, modifiers, false);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Types each byte as one Latin-1 character, so multi-byte UTF-8 text does not come out as written.
// When a character has no key, the exception comes after the earlier ones have been typed.
void X11Client::type_text(const std::string& text) {
    for (const char c : text) {
        const auto keysym =
            static_cast<KeySym>(static_cast<unsigned char>(c));  // Latin-1 keysyms are their codes
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        if (code == 0)
            throw std::runtime_error(std::string("no key for ") + c);
        // Compares with what the key gives unshifted in the first layout group. On a US layout 'a'
        // matches and needs no Shift, while 'A' is on the same key, differs from 'a', and gets
        // Shift.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
        hold(display_, shifted ? kShift : kNone, true);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        hold(display_, shifted ? kShift : kNone, false);
        XSync(display_, False);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Leaves the button down until release_button is called; move_pointer calls in between make a
// drag.
void X11Client::press_button(unsigned long window, Point at, unsigned button) {
    move_pointer(window, at);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(display_, button, True, 0);
    XSync(display_, False);
}

void X11Client::release_button(unsigned button) {
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
}

void X11Client::move_pointer(unsigned long window, Point to) {
    const Point origin = position(window);
    XTestFakeMotionEvent(display_, -1, origin.x + to.x, origin.y + to.y, 0);
    XSync(display_, False);
}

unsigned long X11Client::root_window() {
    return DefaultRootWindow(display_);
}

std::uint32_t X11Client::pixel(unsigned long window, Point at) {
    // The point must be inside a viewable window and on the screen, or the server raises BadMatch,
    // which the error handler passes on.
    XImage* image = XGetImage(display_, window, at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    // Keeps the low 24 bits, red highest on the usual TrueColor layout, and drops anything above
    // them. A null image gives 0, which looks the same as a black pixel.
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFFUL);
    XDestroyImage(image);
    return value;
}

// Keeps the windows a window manager would handle, lowest first, leaving out menus and tooltips.
std::vector<unsigned long> X11Client::top_level_windows() {
    std::vector<unsigned long> found;
    for (const auto& [window, managed] : viewable_top_levels(display_)) {
        if (managed)
            found.push_back(window);
    }
    return found;
}

// Copies the window's pixels from the server and writes them as an 8-bit RGB PNG, one row at a
// time. Whatever covers the window on screen may appear in the picture. Returns false when no
// image is obtained or the file cannot be opened.
bool X11Client::screenshot(unsigned long window, const std::string& path) {
    const Size extent = size(window);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(extent.width),
                              static_cast<unsigned>(extent.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        XDestroyImage(image);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(extent.width),
                 static_cast<png_uint_32>(extent.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(extent.width) * 3U);
    for (int y = 0; y < extent.height; ++y) {
        for (int x = 0; x < extent.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Splits a pixel into three bytes, red first: 0xFF8040 becomes FF, 80, 40. This relies
            // on red being in bits 16 to 23.
            row[static_cast<std::size_t>(x) * 3U] = static_cast<png_byte>((pixel >> 16U) & 0xFFU);
            row[static_cast<std::size_t>(x) * 3U + 1] =
                static_cast<png_byte>((pixel >> 8U) & 0xFFU);
            row[static_cast<std::size_t>(x) * 3U + 2] = static_cast<png_byte>(pixel & 0xFFU);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    XDestroyImage(image);
    return true;
}

// Counts the pixels of exactly this colour and returns the centre of the box around them. Matches
// from x 10 to 20 and y 4 to 8 give (15, 6). If they are scattered or form a ring, the centre
// itself can have another colour.
std::optional<X11Client::Patch> X11Client::find_colour(unsigned long window, std::uint32_t rgb) {
    const Size extent = size(window);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(extent.width),
                              static_cast<unsigned>(extent.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    int count = 0;
    // Both corners start outside the image on the far side, so the first match sets low and high
    // alike.
    Point low{extent.width, extent.height};
    Point high{-1, -1};
    for (int y = 0; y < extent.height; ++y) {
        for (int x = 0; x < extent.width; ++x) {
            if ((XGetPixel(image, x, y) & 0xFFFFFFU) != rgb)
                continue;
            ++count;
            low = {std::min(low.x, x), std::min(low.y, y)};
            high = {std::max(high.x, x), std::max(high.y, y)};
        }
    }
    XDestroyImage(image);
    if (count == 0)
        return std::nullopt;
    return Patch{{(low.x + high.x) / 2, (low.y + high.y) / 2}, count};
}

std::optional<unsigned long> X11Client::top_window_at(Point on_screen) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<unsigned long> found;
    // Testing i before lowering it lets the unsigned index reach 0 without wrapping inside the
    // body, and no children means no pass.
    for (unsigned i = count; i-- > 0 && !found;) {  // top of the stack first
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable)
            continue;
        // The right and bottom edges are excluded: a window at x 100 with width 50 covers 100 to
        // 149.
        if (on_screen.x >= attributes.x && on_screen.y >= attributes.y &&
            on_screen.x < attributes.x + attributes.width &&
            on_screen.y < attributes.y + attributes.height) {
            found = children[i];
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Programs send window manager requests to the root window with the substructure masks, so this
// selection delivers copies here. Call it before the action under test; requests sent earlier are
// not seen by next_state_request.
void X11Client::watch_window_manager_requests() {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

// Returns the action of the first _NET_WM_STATE request for this window that names the state: 0
// removes it, 1 adds it, 2 toggles it. Messages that do not match are taken off the queue and
// dropped, so a later call for another state cannot find them.
std::optional<long> X11Client::next_state_request(unsigned long window, const std::string& state,
                                                  std::chrono::milliseconds timeout) {
    const Atom request = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom wanted = XInternAtom(display_, state.c_str(), False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        while (XCheckTypedEvent(display_, ClientMessage, &event) != 0) {
            const auto& message = event.xclient;
            if (message.message_type != request || message.window != window)
                continue;
            // One request can change two states at once, such as both maximized directions, so
            // both slots are checked.
            if (static_cast<Atom>(message.data.l[1]) == wanted ||
                static_cast<Atom>(message.data.l[2]) == wanted) {
                return message.data.l[0];
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

}  // namespace e2e
