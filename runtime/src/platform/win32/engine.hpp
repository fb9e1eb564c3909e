// The web view engine behind the Win32 windows. The window layer owns the native window and asks
// an engine for the web view inside it; the engine brings navigation with the profile folder and
// start-up arguments, request interception for the local origin, script injection and messaging
// into the dispatcher.
//
// The engine is chosen when a program is linked, not at run time: the platform calls
// make_engine(), which this library does not define. The shipped program links
// runtime_webview2_engine (webview2_engine.cpp); a test program defines make_engine() itself, for
// instance to return the stand-in engine of the Windows test support.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/config.hpp"
#include "runtime/platform.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

// An HWND, kept opaque so that this header needs no windows.h.
using NativeWindow = void*;

class EngineView {
public:
    virtual ~EngineView() = default;
    // Fits the view to the window's client area, in physical pixels.
    virtual void set_bounds(int x, int y, int width, int height) = 0;
    virtual void navigate(std::string_view url) = 0;
    // Hands one event message (JSON text) to the page's event script. Fails when the page cannot
    // take it (it is gone, or the engine cannot run scripts).
    virtual Status deliver_event(const std::string& message) = 0;
    // `gone` runs whenever the page is replaced by another document.
    virtual void on_page_gone(std::function<void()> gone) = 0;
    // `ready` runs once the engine's view exists in the window (at once for engines whose views
    // exist from the start); the window shows itself then.
    virtual void when_ready(std::function<void()> ready) { ready(); }
    // The window moved on the desktop (the view's own position in it did not change).
    virtual void parent_moved() {}
    // Gives the view the keyboard focus.
    virtual void focus() {}
    // Shows or hides the view (hidden while its window is minimised).
    virtual void set_visible(bool /*visible*/) {}
    // The program's name and its icon as PNG bytes, for the page shown when the hosted page
    // cannot be.
    virtual void describe_program(std::string /*product*/, std::string /*icon_png*/) {}
    // What the page asks of its window: `fullscreen` runs when an element of the page enters
    // (true) or leaves (false) HTML fullscreen, `close` when the page calls window.close().
    virtual void on_window_requests(std::function<void(bool)> /*fullscreen*/,
                                    std::function<void()> /*close*/) {}
};

class Engine {
public:
    virtual ~Engine() = default;
    // Creates the web view of one window and starts its navigation to the setup's address.
    // An error fails the window's creation.
    virtual Result<std::unique_ptr<EngineView>> create_view(NativeWindow parent,
                                                            const WindowEntry& entry,
                                                            WebviewSetup setup) = 0;
};

// The program's engine, created once with the platform (see the head of this file).
std::unique_ptr<Engine> make_engine();

}  // namespace runtime::win32
