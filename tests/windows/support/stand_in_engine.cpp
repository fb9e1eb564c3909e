/*
 * Plays the engine's part with a plain child window. create_view builds a view, navigates it to
 * the start URL and then queues the ready callback on the event loop. A navigation answers
 * local-origin URLs through setup_.on_asset, keeps the result in document_ and writes the address
 * into the window text, which view_proc paints. post_message hands page text to setup_.on_message,
 * with a callback that leads back to the reply listener. The queued callback and late answers both
 * check alive_, which the destructor clears before anything else.
 */
#include "support/stand_in_engine.hpp"

#include <windows.h>

#include "platform/win32/loop_call.hpp"
#include "platform/win32/wide_text.hpp"
#include "runtime/url.hpp"

namespace embedded {
extern const std::string_view page_bridge_js;
}  // namespace embedded

namespace runtime::win32 {

namespace {

constexpr const wchar_t* kViewClass = L"StandInWebView";

LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint also validates the update region; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &paint);
        const int length = GetWindowTextLengthW(hwnd);
        // One extra character for the terminator that GetWindowTextW writes; the resize below
        // drops it again.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        GetWindowTextW(hwnd, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        RECT area{};
        GetClientRect(hwnd, &area);
        FillRect(dc, &area, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        InflateRect(&area, -12, -12);
        DrawTextW(dc, text.c_str(), length, &area, DT_LEFT | DT_TOP | DT_WORDBREAK);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_view_class() {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class stays registered for the whole process, so the second view finds it here and leaves
    // it alone.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kViewClass, &existing) != FALSE)
        return;
    WNDCLASSEXW view_class{};
    view_class.cbSize = sizeof view_class;
    // Word wrapping depends on the width, so a size change has to repaint the whole view and not
    // just the newly exposed strip.
    view_class.style = CS_HREDRAW | CS_VREDRAW;
    view_class.lpfnWndProc = view_proc;
    view_class.hInstance = GetModuleHandleW(nullptr);
    view_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    view_class.lpszClassName = kViewClass;
    RegisterClassExW(&view_class);
}

}  // namespace

// The window starts with zero size and shows nothing until set_bounds gives it an area. If
// creation fails native_ stays null, which create_view reports as an error.
StandInView::StandInView(NativeWindow parent, const WindowEntry& entry, WebviewSetup setup)
    : parent_(parent), window_label_(entry.label), setup_(std::move(setup)) {
    register_view_class();
    native_ =
        CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                        static_cast<HWND>(parent), nullptr, GetModuleHandleW(nullptr), nullptr);
}

StandInView::~StandInView() {
    *alive_ = false;
    // Destroying a parent window destroys its children as well, so the handle may already be dead
    // by now.
    if (native_ != nullptr && IsWindow(static_cast<HWND>(native_)) != FALSE)
        DestroyWindow(static_cast<HWND>(native_));
}

void StandInView::set_bounds(int x, int y, int width, int height) {
    if (native_ != nullptr)
        MoveWindow(static_cast<HWND>(native_), x, y, width, height, TRUE);
}

// Leaves document_ untouched, so a page's own requests do not change what the view shows. A URL
// that fails to parse, differs in scheme or host, or carries a port comes back with local false
// and status 0.
StandInDocument StandInView::request(std::string_view url) const {
    StandInDocument document;
    document.url = std::string(url);
    const auto parsed = parse_url(url);
    if (parsed && parsed->scheme == setup_.local_scheme && parsed->host == setup_.local_host &&
        !parsed->port) {
        const AssetResponse response = setup_.on_asset(parsed->path);
        document.local = true;
        document.status = response.status;
        document.content_type = response.content_type;
        document.headers = response.headers;
        document.body = response.body;
    }
    return document;
}

// page_gone_ runs first, while document_ and the delivered events still belong to the old page.
void StandInView::navigate(std::string_view url) {
    if (page_gone_)
        page_gone_();
    delivered_events_.clear();
    document_ = request(url);
    // Every document gets the bridge and the page scripts in its main frame, as the engine's
    // injection does, before any script of its own.
    document_.injected_scripts.push_back(embedded::page_bridge_js);
    // The list holds string views, so the script text has to outlive the document.
    for (const auto script : setup_.page_scripts)
        document_.injected_scripts.push_back(script);
    show_address();
}

Status StandInView::deliver_event(const std::string& message) {
    delivered_events_.push_back(message);
    return ok_status();
}

void StandInView::post_message(std::string_view text) {
    auto deliver = [this, alive = std::weak_ptr<bool>(alive_)](const std::string& answer) {
        // An answer that arrives after the view has gone finds nothing.
        if (const auto still = alive.lock(); still && *still && reply_listener_)
            reply_listener_(answer);
    };
    setup_.on_message(text, Sender{document_.url, window_label_, setup_.label}, deliver);
}

void StandInView::show_address() const {
    if (native_ == nullptr)
        return;
    // A local page with status 200 and type text/html reads "(200, text/html)".
    const std::string status =
        document_.local
            ? " (" + std::to_string(document_.status) + ", " + document_.content_type + ")"
            : " (not loaded: the stand-in engine has no network)";
    SetWindowTextW(static_cast<HWND>(native_),
                   widen("Stand-in web view\n" + document_.url + status).c_str());
    // New window text does not repaint the client area by itself.
    InvalidateRect(static_cast<HWND>(native_), nullptr, TRUE);
}

Result<std::unique_ptr<EngineView>> StandInEngine::create_view(NativeWindow parent,
                                                               const WindowEntry& entry,
                                                               WebviewSetup setup) {
    // Copied before setup is moved into the view.
    const std::string start = setup.start_url;
    auto view = std::make_unique<StandInView>(parent, entry, std::move(setup));
    if (view->native() == nullptr) {
        return Error{"failed to create the stand-in web view: " + std::to_string(GetLastError())};
    }
    view->navigate(start);
    if (on_view_ready_) {
        // From the loop, once the window is up; a view gone by then is not driven.
        StandInView* target = view.get();
        // The weak pointer keeps the raw target from being used after the view is destroyed. The
        // engine itself must outlive the queued call, which reads on_view_ready_ through this.
        call_soon([this, target, alive = std::weak_ptr<bool>(target->alive_)] {
            if (const auto still = alive.lock(); still && *still)
                on_view_ready_(*target);
        });
    }
    return std::unique_ptr<EngineView>(std::move(view));
}

}  // namespace runtime::win32
