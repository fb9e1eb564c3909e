/*
 * Finds a program's window by title and samples one pixel of it until the expected colour appears.
 * wait drives the loop, calling find until there is a window and pixel from then on. Failed X
 * requests come back as empty results and are simply tried again on the next pass.
 */
#include "paint_probe.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace process_bench {
namespace {

// A window can vanish between two requests; its errors must not end the driver.
int ignore_error(Display* /*display*/, XErrorEvent* /*event*/) {
    // Xlib's default handler would exit the process. The handler is set for the whole process, not
    // per display.
    return 0;
}

// Compares the three channels separately: 0x1e6fb4 matches 0x206fb4 (red 30 against 32) but not
// 0x216fb4.
bool close_to(std::uint32_t a, std::uint32_t b) {
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const int channel_a = static_cast<int>((a >> shift) & 0xffU);
        const int channel_b = static_cast<int>((b >> shift) & 0xffU);
        if (std::abs(channel_a - channel_b) > 2)
            return false;
    }
    return true;
}

}  // namespace

PaintProbe::PaintProbe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr)
        throw std::runtime_error("cannot open display " + display);
    XSetErrorHandler(ignore_error);
}

PaintProbe::~PaintProbe() {
    XCloseDisplay(display_);
}

// Looks at direct children of the root window only and takes the first viewable one whose title
// matches exactly.
std::optional<unsigned long> PaintProbe::find(const std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::optional<unsigned long> found;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        // The title as text whatever its encoding: Chromium names its windows in UTF-8, which
        // XFetchName does not read.
        XTextProperty name{};
        if (XGetWMName(display_, children[i], &name) != 0 && name.value != nullptr) {
            char** list = nullptr;
            int parts = 0;
            // Success is 0; a positive result counts characters that could not be converted, and
            // the list is still usable then.
            if (Xutf8TextPropertyToTextList(display_, &name, &list, &parts) >= Success &&
                list != nullptr) {
                if (parts > 0 && title == list[0])
                    found = children[i];
                XFreeStringList(list);
            }
            XFree(name.value);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Empty if the server refuses the request, for example because the window has gone or the point
// lies outside it.
std::optional<std::uint32_t> PaintProbe::pixel(unsigned long window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    // Drops the bits above the 24 colour bits, so the value compares with 0xRRGGBB.
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xffffffU;
    XDestroyImage(image);
    return value;
}

std::optional<Painted> PaintProbe::wait(const std::string& title, std::uint32_t rgb, int x, int y,
                                        std::chrono::microseconds period,
                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<unsigned long> window;
    std::chrono::steady_clock::time_point mapped;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!window) {
            window = find(title);
            // Overwritten on each search, so what remains is the time just after the one that
            // found the window. The window is not searched for again.
            mapped = std::chrono::steady_clock::now();
        }
        if (window) {
            const auto value = pixel(*window, x, y);
            if (value && close_to(*value, rgb))
                return Painted{mapped, std::chrono::steady_clock::now(), *window};
        }
        std::this_thread::sleep_for(period);
    }
    return std::nullopt;
}

}  // namespace process_bench
