// A recording test engine in place of the WebView2 runtime, for the checks under Wine (no runtime
// can be had there). Built as a test-only WebView2Loader.dll from the SDK's own header, with the
// loader's entry points; it never ships. Its environment, controller and web view record every
// call the program makes (folder, arguments, bounds, settings, scripts, filters, navigations,
// messages posted back) as JSON lines, and deliver their completions and events later through the
// message loop, as the engine does.
//
// The test's control: the file named by ZEMTORA_RECORDING_ENGINE, a JSON object
//   {"log": <file for the record>,
//    "fail": {"environment"|"controller"|"available": "0x80004005"},
//    "webview_level": <highest ICoreWebView2_N offered, 22 unless given>, "steps": [...]}
// whose steps run one after another through the loop once the program's first navigation has
// been asked for:
//   {"do": "message", "source": <address>, "text": <text>}    a web message from the top document;
//       with "then_navigate": <address>, the top document is replaced by a page's navigation
//       right after it is handed over (the engine says ContentLoading only later, as it does)
//   {"do": "navigate", "url": <address>, "frame": <bool>, "redirected": <bool>}
//                                                             a navigation the page starts
//   {"do": "commit", "url": <address>}                        the top document becomes this one
//   {"do": "fail_next_script", "code": "0x8007000E"}          the next ExecuteScript fails
//   {"do": "fail_navigate", "code": "0x80070057", "count": <n>}  the next n Navigate calls (1
//       unless given) fail at once with that code, starting no navigation
//   {"do": "frame_message", "source": <address>, "text": <text>}  one from a sub-frame
//   {"do": "request", "url": <address>}                       a request of the page
//   {"do": "process_failed", "kind": "render"|"browser"|"unresponsive"}
//       after "browser", the environment says BrowserProcessExited once the program has closed
//       the controller (every resource released), as the engine does
//   {"do": "fail_loads", "url": <address>, "status": <WebErrorStatus>}  from now on, top-level
//       loads of the address fail with that status (a certificate status raises
//       ServerCertificateErrorDetected first); "fail_loads": {<address>: <status>} in the control
//       object does so from the start
//   {"do": "serve", "url": <address>}                         loads of the address succeed again
//   {"do": "new_window", "url": <address>, "user": <bool>}   window.open (or a middle click, with
//       "user"): a bare engine window opens unless the program handles the request
//   {"do": "fullscreen", "on": <bool>}                        an element enters or leaves
//   fullscreen
//   {"do": "window_close"}                                    the page calls window.close()
//   {"do": "await", "call": <name>, "count": <n>}             until the record has n such calls
//   {"do": "resize", "width": <n>, "height": <n>}             the window's outer size
//   {"do": "move", "x": <n>, "y": <n>}
//   {"do": "dpi_changed", "dpi": <n>}                         WM_DPICHANGED with a grown rectangle
//   {"do": "window"}                                          records the window's state
//   {"do": "hold", "until": <file>}                           waits until the file exists
//   {"do": "activate_other"}, {"do": "activate"}              another window, then ours, active
//   {"do": "minimize"}, {"do": "restore"}                     the window minimised, restored
//   {"do": "menu_bar_item", "path": [<text>, ...]}            a menu bar item clicked
//   {"do": "key", "vk": <virtual key>, "ctrl": <bool>}        a key typed in the window
//   {"do": "popup_choose", "downs": <n>}                      an item of the open popup chosen
//   {"do": "close"}                                           closes the window
// The engine runs no script: what it can prove is what the program asks of the engine and how it
// answers the engine's events, not what a page's scripts would do with it. Where the engine's
// documented behaviour decides the outcome, it is modelled: a request filter's '*' and '?' match
// over the whole normalised address (lower-case scheme and host, percent-decoded host, no default
// port, user info kept); a filtered request the program does not answer goes on to the network
// (recorded); an added script is ready only once its completion has come, a few loop turns later;
// a navigation raises NavigationStarting (FrameNavigationStarting for a frame) and commits only
// when not cancelled; a script or post reaches whatever top document exists when it arrives
// (each record names it).
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <webview2_uuids.hpp>

#include "support/test_com_object.hpp"
#include "support/test_engine_objects.hpp"

using nlohmann::json;
using namespace test_engine;

namespace {

// ---- text and the record --------------------------------------------------------------------

std::string hex(const std::vector<unsigned char>& bytes) {
    // Two lower-case digits per byte, high half first: 0x4f becomes "4f". The element type is
    // unsigned char, so the shift cannot bring in sign bits and index outside the table.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

struct Control {
    json script = json::object();
    std::FILE* log = nullptr;
    std::map<std::string, int> counts;  // calls by name
    HWND loop = nullptr;                // the engine's message window
    std::size_t next_step = 0;
    bool steps_started = false;
    HRESULT script_failure = S_OK;             // the next ExecuteScript's
    HRESULT navigate_failure = S_OK;           // the next Navigate calls' ...
    int navigate_failures = 0;                 // ... how many of them
    std::map<std::string, int> failing_loads;  // normalised address -> WebErrorStatus
};

// Built on first use, so any entry point of the library may be the first one called.
Control& control() {
    static Control instance;
    return instance;
}

// Writes one JSON object per line and counts the call under its name. `facts` is taken by value
// because the name is added to it as "call"; a fact of that name passed in would be overwritten.
void record(const std::string& call, json facts = json::object()) {
    Control& state = control();
    // Counted before the check for a log, so steps that wait on a count also work without a record
    // file.
    ++state.counts[call];
    if (state.log == nullptr)
        return;
    facts["call"] = call;
    const std::string line = facts.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), state.log);
    // Flushed after each line, so a test can follow the record while the program still runs, and
    // the lines written so far survive an abrupt end of the process.
    std::fflush(state.log);
}

}  // namespace

void test_engine::unexpected_call(int kind, std::size_t slot) {
    record("unexpected", {{"interface", kind_name(kind)}, {"slot", slot}});
}

// The program's answers are taken from any thread: what it did is recorded as it comes.
bool test_engine::call_allowed_here() {
    return true;
}

namespace {

// Declared ahead of its definition beside the web view, because the failing loads are read into
// the map in normalised form.
std::string normalise(const std::string& address);

// Takes over the control object's own "fail_loads", so that even the program's first navigation
// can fail; the step of the same name adds to the same map later.
void load_failing_loads() {
    Control& state = control();
    const json failing = state.script.value("fail_loads", json::object());
    for (const auto& [url, status] : failing.items())
        state.failing_loads[normalise(url)] = status.get<int>();
}

// Reads the control file once per process. It is called both when an environment is created and
// when the program asks for the available version, since either may come first. Without the
// variable the script stays an empty object: no log, no planned failures and no steps.
void load_control() {
    Control& state = control();
    static bool loaded = false;
    if (loaded)
        return;
    // Set before anything can return early, so a missing variable is not looked up again on the
    // next call.
    loaded = true;
    // With no buffer the call returns the length including the terminating zero, so 0 means unset
    // and 1 means empty. The second call returns the length without the zero, and the resize trims
    // the string to that.
    const DWORD length = GetEnvironmentVariableW(L"ZEMTORA_RECORDING_ENGINE", nullptr, 0);
    if (length <= 1)
        return;
    std::wstring path(length, L'\0');
    path.resize(GetEnvironmentVariableW(L"ZEMTORA_RECORDING_ENGINE", path.data(), length));
    std::ifstream in(path.c_str(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Parsing without exceptions: malformed text gives a discarded value, which is not an object
    // and is replaced by an empty one, so the lookups that follow still work.
    state.script = json::parse(text, nullptr, false);
    if (!state.script.is_object())
        state.script = json::object();
    if (state.script.contains("log"))
        state.log = _wfopen(widen(state.script["log"].get<std::string>()).c_str(), L"wb");
    // Has to come after the script is in place, as it reads the addresses from there.
    load_failing_loads();
}

// Looks up the failure the test planned for a named step, or S_OK when there is none. The names
// asked for here are "environment", "controller", "available" and also "navigate".
HRESULT planned_failure(const char* step) {
    const json& fail = control().script.value("fail", json::object());
    if (!fail.contains(step))
        return S_OK;
    // Parsed as unsigned: a code such as 0x80004005 has its top bit set and would not fit a signed
    // 32-bit long. Base 16 accepts the "0x" prefix, and the cast then gives the negative HRESULT
    // that FAILED() tests for.
    return static_cast<HRESULT>(std::stoul(fail[step].get<std::string>(), nullptr, 16));
}

// ---- the message loop -----------------------------------------------------------------------

constexpr UINT kRunMessage = WM_APP + 40;

// The receiving end of later(): the message's lparam carries a heap-allocated function, which is
// owned from here on and freed once it has run. Every other message gets the default handling,
// which also runs the timer callbacks set by after().
LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunMessage) {
        std::unique_ptr<std::function<void()>> call(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*call)();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Creates the window on first use, on the calling thread, and its messages are dispatched only by
// that thread's loop. The first use comes from the creation of the environment. As a child of
// HWND_MESSAGE it is never shown and does not appear among the top-level windows.
HWND loop_window() {
    Control& state = control();
    if (state.loop == nullptr) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = loop_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"RecordingEngineLoop";
        RegisterClassExW(&window_class);
        state.loop = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    return state.loop;
}

// Runs `function` later, from the loop of the thread that created the environment.
void later(std::function<void()> function) {
    // Ownership passes to the posted message and loop_proc() takes it back. Posted messages of one
    // window arrive in the order they were posted, and much of this engine leans on that: what is
    // queued first is delivered first.
    auto call = std::make_unique<std::function<void()>>(std::move(function));
    PostMessageW(loop_window(), kRunMessage, 0, reinterpret_cast<LPARAM>(call.release()));
}

// Waiting functions by timer id. The timer callback is a plain function pointer that can capture
// nothing, so the id it receives is its only way back to the function.
std::map<UINT_PTR, std::function<void()>>& timed_calls() {
    static std::map<UINT_PTR, std::function<void()>> calls;
    return calls;
}

// Runs `function` after `ms` milliseconds, from the loop, as a timer: the queue stays empty
// meanwhile, so the program's own timers (which come only when nothing is queued) still fire.
void after(UINT ms, std::function<void()> function) {
    // A fresh id for each call, so several waits can run side by side without one resetting the
    // other's timer.
    static UINT_PTR next_id = 1000;
    const UINT_PTR id = next_id++;
    timed_calls()[id] = std::move(function);
    SetTimer(loop_window(), id, ms, [](HWND hwnd, UINT, UINT_PTR fired, DWORD) {
        // A Windows timer repeats until it is killed; this makes it fire once.
        KillTimer(hwnd, fired);
        auto found = timed_calls().find(fired);
        if (found == timed_calls().end())
            return;
        // Moved out and erased before the call, because the function may itself call after() and
        // add to the map, as the polling in when() does.
        const std::function<void()> call = std::move(found->second);
        timed_calls().erase(found);
        call();
    });
}

// Runs `function` once `ready` holds, checking through the loop; gives up after `timeout_ms`.
void when(std::function<bool()> ready, std::function<void()> function, DWORD timeout_ms,
          std::string what) {
    // The tick count wraps around after about 49 days. The signed difference below still compares
    // correctly across the wrap, which a plain comparison with the deadline would not.
    const DWORD deadline = GetTickCount() + timeout_ms;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [ready, function, deadline, what, poll] {
        // The condition is tested before the deadline, so one that becomes true at the last poll
        // still counts as met.
        if (ready()) {
            function();
        } else if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            // Giving up is recorded but still runs the function, so a chain of steps goes on after
            // a wait that failed. A test has to look for "timeout" in the record to notice it.
            record("timeout", {{"waiting_for", what}});
            function();
        } else {
            // Five milliseconds between two polls; the next round comes as a timer, not as a
            // posted message.
            after(5, *poll);
        }
    };
    // Even the first check goes through the loop, so `function` never runs before when() has
    // returned to its caller.
    later(*poll);
}

// ---- settings ----------------------------------------------------------------------------------

struct Settings : ICoreWebView2Settings {
    using Interface = ICoreWebView2Settings;
    // Starts at one: the reference belongs to whoever created the object. get_Settings passes that
    // reference straight on to the program.
    std::atomic<ULONG> references{1};
    static bool offers(REFIID iid) { return IsEqualIID(iid, __uuidof(ICoreWebView2Settings)); }
    Settings();
};

// Generates the put and get pair for one setting. The put is recorded with its name, for example
// "settings.put_IsStatusBarEnabled", but its value is not kept: the get answers TRUE whatever was
// put, so only the record tells what the program asked for.
#define RECORDED_SETTING(Name)                                              \
    table.put_##Name = [](ICoreWebView2Settings*, BOOL value) -> HRESULT {  \
        record("settings.put_" #Name, {{"value", value != FALSE}});         \
        return S_OK;                                                        \
    };                                                                      \
    table.get_##Name = [](ICoreWebView2Settings*, BOOL* value) -> HRESULT { \
        if (value == nullptr)                                               \
            return E_POINTER;                                               \
        *value = TRUE;                                                      \
        return S_OK;                                                        \
    };

Settings::Settings() {
    static const ICoreWebView2SettingsVtbl vtable = [] {
        auto table = base_vtable<Settings, ICoreWebView2SettingsVtbl, kSettings>();
        RECORDED_SETTING(IsScriptEnabled)
        RECORDED_SETTING(IsWebMessageEnabled)
        RECORDED_SETTING(AreDefaultScriptDialogsEnabled)
        RECORDED_SETTING(IsStatusBarEnabled)
        RECORDED_SETTING(AreDevToolsEnabled)
        RECORDED_SETTING(AreDefaultContextMenusEnabled)
        RECORDED_SETTING(AreHostObjectsAllowed)
        RECORDED_SETTING(IsZoomControlEnabled)
        RECORDED_SETTING(IsBuiltInErrorPageEnabled)
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2SettingsVtbl*>(&vtable);
}

// ---- event arguments -------------------------------------------------------------------------

struct CertificateArgs : ICoreWebView2ServerCertificateErrorDetectedEventArgs {
    using Interface = ICoreWebView2ServerCertificateErrorDetectedEventArgs;
    std::atomic<ULONG> references{1};
    std::string uri;
    int status;
    int action = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2ServerCertificateErrorDetectedEventArgs));
    }
    CertificateArgs(std::string address, int error) : uri(std::move(address)), status(error) {
        static const ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl vtable = [] {
            auto table = base_vtable<CertificateArgs,
                                     ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl,
                                     kCertificateArgs>();
            table.get_ErrorStatus = [](Interface* args,
                                       COREWEBVIEW2_WEB_ERROR_STATUS* out) -> HRESULT {
                *out =
                    static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(self<CertificateArgs>(args)->status);
                return S_OK;
            };
            table.get_RequestUri = [](Interface* args, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<CertificateArgs>(args)->uri);
                return S_OK;
            };
            table.get_Action = [](Interface* args,
                                  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* out) -> HRESULT {
                *out = static_cast<COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION>(
                    self<CertificateArgs>(args)->action);
                return S_OK;
            };
            table.put_Action = [](Interface* args,
                                  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) -> HRESULT {
                self<CertificateArgs>(args)->action = static_cast<int>(value);
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2ServerCertificateErrorDetectedEventArgsVtbl*>(&vtable);
    }
};

struct NewWindowArgs : ICoreWebView2NewWindowRequestedEventArgs {
    using Interface = ICoreWebView2NewWindowRequestedEventArgs;
    std::atomic<ULONG> references{1};
    std::string uri;
    bool user;
    bool handled = false;
    bool new_window = false;
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2NewWindowRequestedEventArgs));
    }
    NewWindowArgs(std::string address, bool by_user) : uri(std::move(address)), user(by_user) {
        static const ICoreWebView2NewWindowRequestedEventArgsVtbl vtable = [] {
            auto table = base_vtable<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgsVtbl,
                                     kNewWindowArgs>();
            table.get_Uri = [](Interface* args, LPWSTR* out) -> HRESULT {
                *out = copy_out(self<NewWindowArgs>(args)->uri);
                return S_OK;
            };
            table.get_IsUserInitiated = [](Interface* args, BOOL* out) -> HRESULT {
                *out = self<NewWindowArgs>(args)->user ? TRUE : FALSE;
                return S_OK;
            };
            table.put_Handled = [](Interface* args, BOOL value) -> HRESULT {
                self<NewWindowArgs>(args)->handled = value != FALSE;
                return S_OK;
            };
            table.get_Handled = [](Interface* args, BOOL* out) -> HRESULT {
                *out = self<NewWindowArgs>(args)->handled ? TRUE : FALSE;
                return S_OK;
            };
            table.put_NewWindow = [](Interface* args, ICoreWebView2*) -> HRESULT {
                self<NewWindowArgs>(args)->new_window = true;
                return S_OK;
            };
            return table;
        }();
        lpVtbl = const_cast<ICoreWebView2NewWindowRequestedEventArgsVtbl*>(&vtable);
    }
};

// ---- the web view ------------------------------------------------------------------------------

struct Filter {
    // The only field deliver_request() compares. The context and the source kinds are kept as
    // given but do not narrow the match.
    std::string uri;
    int context;
    // Empty when the filter came through AddWebResourceRequestedFilter, which has no such
    // argument.
    std::optional<unsigned> kinds;
};

// The filter's match: '*' any run of characters, '?' one character, over the whole address.
bool wildcard_match(const char* pattern, const char* text) {
    // An exhausted pattern matches only an exhausted text, which makes the match cover the whole
    // address and not just its beginning.
    if (*pattern == '\0')
        return *text == '\0';
    // Either the star stands for nothing and the rest of the pattern has to match here, or it
    // takes one more character and is tried again. For "a*c" and "abbc" it takes both letters b
    // before the c fits.
    if (*pattern == '*')
        return wildcard_match(pattern + 1, text) ||
               (*text != '\0' && wildcard_match(pattern, text + 1));
    if (*pattern == '?')
        return *text != '\0' && wildcard_match(pattern + 1, text + 1);
    return *pattern == *text && wildcard_match(pattern + 1, text + 1);
}

// An address as the engine hands it on: scheme and host in lower case, the host percent-decoded,
// the scheme's default port dropped, "/" for an empty path; user info kept as written.
std::string normalise(const std::string& address) {
    const auto colon = address.find("://");
    if (colon == std::string::npos)
        return address;
    std::string scheme = address.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t start = colon + 3;
    // The authority ends at the first slash, question mark or hash. When there is none the search
    // gives npos, and the minimum turns that into the end of the text.
    const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
    std::string authority = address.substr(start, end - start);
    std::string rest = address.substr(end);
    // The last @ separates the user info from the host, so an earlier one stays part of the user
    // info. The @ itself is kept with the user info for putting the address together again.
    const auto at = authority.rfind('@');
    const std::string user = at == std::string::npos ? "" : authority.substr(0, at + 1);
    std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string port;
    if (const auto port_colon = host.rfind(':'); port_colon != std::string::npos) {
        // The port keeps its colon, so an absent port is simply an empty string in the result and
        // a default one can be dropped by clearing it.
        port = host.substr(port_colon);
        host = host.substr(0, port_colon);
    }
    if ((scheme == "http" && port == ":80") || (scheme == "https" && port == ":443"))
        port.clear();
    std::string decoded;
    for (std::size_t i = 0; i < host.size(); ++i) {
        // Decodes only a percent sign followed by two hex digits; an incomplete or malformed
        // sequence is copied as it stands. The casts to unsigned char are needed because the
        // character functions are undefined for negative values.
        if (host[i] == '%' && i + 2 < host.size() &&
            std::isxdigit(static_cast<unsigned char>(host[i + 1])) != 0 &&
            std::isxdigit(static_cast<unsigned char>(host[i + 2])) != 0) {
            decoded += static_cast<char>(std::stoi(host.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += static_cast<char>(std::tolower(static_cast<unsigned char>(host[i])));
        }
    }
    if (rest.empty() || rest[0] != '/')
        rest = "/" + rest;
    return scheme + "://" + user + decoded + port + rest;
}

struct Environment;

struct WebView : ICoreWebView2_22 {
    using Interface = ICoreWebView2_22;
    std::atomic<ULONG> references{1};
    // Not counted as a reference here; the controller that creates the web view holds the one that
    // keeps the environment alive.
    Environment* environment;
    // The top document's address. It changes at once in commit(), before the program is told, and
    // records of scripts and posted messages name it as the document they reached.
    std::string source = "about:blank";
    std::vector<Filter> filters;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_handlers;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> request_handlers;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failure_handlers;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading_handlers;
    // Looked at only to see whether any are registered: the "frame_message" step records that, and
    // no frame object is ever created.
    Handlers<ICoreWebView2FrameCreatedEventHandler> frame_handlers;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_handlers;
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_handlers;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> completed_handlers;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_handlers;
    Handlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_handlers;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_handlers;
    bool fullscreen = false;
    Handlers<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_handlers;
    // Set by the controller's Close. Navigation events still waiting in the loop test it when they
    // run and are then dropped.
    bool closed = false;
    UINT64 navigations = 0;  // the last navigation's id

    static bool offers(REFIID iid) {
        // The test may ask for an older runtime, whose web view stops at an earlier level.
        return offers_webview_level(iid, control().script.value("webview_level", 22));
    }

    // The slots of the first level are at the front of the table, so the same object can be passed
    // wherever the events expect the plain ICoreWebView2.
    ICoreWebView2* base() { return reinterpret_cast<ICoreWebView2*>(this); }

    // A navigation of the top frame or a sub-frame: the program may cancel it as it starts. Only
    // one the program lets go replaces the top document (at once: it has committed), and the
    // engine says so later, through the loop.
    bool start_navigation(const std::string& address, bool frame, bool redirected) {
        // Handlers, record and the failing-loads lookup all see the normalised address, not the
        // one the step or the program wrote.
        const std::string target = normalise(address);
        const UINT64 id = ++navigations;
        auto* args = new NavigationArgs(target, redirected, id);
        // The handlers run synchronously, so the program's decision is in `args` as soon as the
        // loop ends; the arguments are released only after it has been read.
        for (auto* handler : (frame ? frame_navigation_handlers : navigation_handlers).all())
            handler->lpVtbl->Invoke(handler, base(), args);
        const bool cancelled = args->cancel;
        release<NavigationArgs>(args);
        // Recorded before anything commits, so "from" names the document the navigation left.
        record("navigation",
               {{"url", target}, {"frame", frame}, {"from", source}, {"cancelled", cancelled}});
        // A sub-frame leaves the top document alone and gets no completion event; the caller
        // learns only whether it was let go.
        if (frame)
            return !cancelled;
        if (cancelled) {
            // A cancelled navigation raises no ContentLoading and keeps the old document, but it
            // still completes, without success and under its own id.
            completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, id);
            return false;
        }
        const auto failing = control().failing_loads.find(target);
        if (failing != control().failing_loads.end()) {
            // The result is false although an error or warning page commits under this address:
            // the page asked for did not load.
            fail(target, failing->second, id);
            return false;
        }
        commit(target, id);
        return true;
    }

    // The document of `address` replaces the top one (the engine says so later, through the
    // loop): ContentLoading, then NavigationCompleted.
    void commit(const std::string& address, UINT64 id, bool success = true, int status = 0) {
        // From here until the posted call runs, the engine already shows the new document while
        // the program still believes in the old one. Tests of late answers depend on this gap.
        source = address;
        // Keeps the web view alive until the posted call has run, even if the program releases its
        // last reference meanwhile; the call gives this reference back. The other posted calls do
        // the same.
        add_ref<WebView>(this);
        later([this, success, status] {
            // Tested when the call runs and not when it was posted, because the program may close
            // the controller in between.
            if (!closed) {
                for (auto* handler : loading_handlers.all())
                    handler->lpVtbl->Invoke(handler, base(), nullptr);
            }
            release<WebView>(this);
        });
        // Posted after the call above, so the loop delivers ContentLoading first and
        // NavigationCompleted behind it.
        completed(success, status, id);
    }

    void completed(bool success, int status, UINT64 id) {
        add_ref<WebView>(this);
        later([this, success, status, id] {
            if (!closed) {
                auto* args = new CompletedArgs(
                    success, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(status), id);
                for (auto* handler : completed_handlers.all())
                    handler->lpVtbl->Invoke(handler, base(), args);
                release<CompletedArgs>(args);
            }
            release<WebView>(this);
        });
    }

    // A load that fails: a certificate the engine does not trust first asks the program, whose
    // "default" is the engine's warning page with its way to go on; then the engine's error
    // page commits under the failed address, and the load completes without success.
    void fail(const std::string& address, int status, UINT64 id) {
        // The SDK numbers its certificate errors in one unbroken run, so the two ends cover all of
        // them; any other status skips the question to the program and goes straight to the error
        // page.
        if (status >= COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT &&
            status <= COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID) {
            auto* args = new CertificateArgs(address, status);
            // Taken once, so that the record can also say whether anybody was asked.
            const auto handlers = certificate_handlers.all();
            for (auto* handler : handlers)
                handler->lpVtbl->Invoke(handler, base(), args);
            const int action = args->action;
            release<CertificateArgs>(args);
            record("certificate_error",
                   {{"url", address}, {"handled", !handlers.empty()}, {"action", action}});
            // Any action but "cancel" ends here: the page commits as a successful load and no
            // "load_failed" is recorded. A program that must not show the warning page has to
            // answer "cancel".
            if (action != COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL) {
                record("warning_page", {{"url", address}});
                commit(address, id);
                return;
            }
        }
        record("load_failed", {{"url", address}, {"status", status}});
        // The error page takes over the failed address as the top document, and the completion
        // carries the status with it. Even a failed load therefore changes `source`.
        commit(address, id, false, status);
    }

    // The common way in for Navigate, Reload and NavigateToString. The navigation starts a loop
    // turn later, so those calls have returned before the program sees NavigationStarting.
    void load(const std::string& address) {
        add_ref<WebView>(this);
        later([this, address] {
            if (!closed)
                start_navigation(address, false, false);
            release<WebView>(this);
        });
    }

    WebView(Environment* owner);
};

struct Environment : ICoreWebView2Environment5 {
    using Interface = ICoreWebView2Environment5;
    std::atomic<ULONG> references{1};
    Handlers<ICoreWebView2BrowserProcessExitedEventHandler> exit_handlers;
    // Set by a "process_failed" step of kind "browser" and cleared by the controller's Close,
    // which then raises BrowserProcessExited.
    bool browser_failed = false;  // the browser process ended; the program has yet to let go
    static bool offers(REFIID iid) {
        return IsEqualIID(iid, __uuidof(ICoreWebView2Environment)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Environment2)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Environment3)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Environment4)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Environment5));
    }
    ICoreWebView2Environment* base() { return reinterpret_cast<ICoreWebView2Environment*>(this); }
    Environment();
};

// Ties the program's window to one web view, which it creates itself and hands out through
// get_CoreWebView2. Bounds, visibility and focus are only recorded; the window itself is not
// touched.
struct Controller : ICoreWebView2Controller {
    using Interface = ICoreWebView2Controller;
    std::atomic<ULONG> references{1};
    HWND parent;
    WebView* webview;
    Environment* environment;
    static bool offers(REFIID iid) { return IsEqualIID(iid, __uuidof(ICoreWebView2Controller)); }
    Controller(Environment* environment, HWND window);
};

// The controller of the program's window, for the steps that act on the window.
Controller*& current_controller() {
    // Returned by reference, so the same function serves to read and to set it. It is a borrowed
    // pointer without a reference, null before the first controller exists and again after its
    // Close; each step has to allow for null.
    static Controller* controller = nullptr;
    return controller;
}

void run_next_step();

WebView::WebView(Environment* owner) : environment(owner) {
    static const ICoreWebView2_22Vtbl vtable = [] {
        auto table = base_vtable<WebView, ICoreWebView2_22Vtbl, kWebView>();
        table.get_Settings = [](Interface*, ICoreWebView2Settings** out) -> HRESULT {
            *out = new Settings();
            return S_OK;
        };
        table.get_Source = [](Interface* view, LPWSTR* out) -> HRESULT {
            *out = copy_out(self<WebView>(view)->source);
            return S_OK;
        };
        table.Navigate = [](Interface* view, LPCWSTR uri) -> HRESULT {
            const std::string address = narrow(uri);
            record("Navigate", {{"url", address}});
            if (const HRESULT failure = planned_failure("navigate"); FAILED(failure))
                return failure;
            Control& planned = control();
            if (planned.navigate_failures > 0) {
                --planned.navigate_failures;
                record("navigate_refused",
                       {{"url", address},
                        {"code", static_cast<unsigned long>(planned.navigate_failure)}});
                return planned.navigate_failure;
            }
            self<WebView>(view)->load(address);
            Control& state = control();
            if (!state.steps_started) {
                state.steps_started = true;
                later(run_next_step);
            }
            return S_OK;
        };
        table.Reload = [](Interface* view) -> HRESULT {
            record("Reload");
            self<WebView>(view)->load(self<WebView>(view)->source);
            return S_OK;
        };
        // A document of the program's own text: it starts as a navigation to about:blank.
        table.NavigateToString = [](Interface* view, LPCWSTR html) -> HRESULT {
            record("NavigateToString", {{"html", narrow(html)}});
            self<WebView>(view)->load("about:blank");
            return S_OK;
        };
        table.add_NewWindowRequested = [](Interface* view,
                                          ICoreWebView2NewWindowRequestedEventHandler* handler,
                                          EventRegistrationToken* token) -> HRESULT {
            record("add_NewWindowRequested");
            return self<WebView>(view)->new_window_handlers.add(handler, token);
        };
        table.add_ContainsFullScreenElementChanged =
            [](Interface* view, ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
               EventRegistrationToken* token) -> HRESULT {
            record("add_ContainsFullScreenElementChanged");
            return self<WebView>(view)->fullscreen_handlers.add(handler, token);
        };
        table.get_ContainsFullScreenElement = [](Interface* view, BOOL* out) -> HRESULT {
            *out = self<WebView>(view)->fullscreen ? TRUE : FALSE;
            return S_OK;
        };
        table.add_WindowCloseRequested = [](Interface* view,
                                            ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                            EventRegistrationToken* token) -> HRESULT {
            record("add_WindowCloseRequested");
            return self<WebView>(view)->close_handlers.add(handler, token);
        };
        table.add_NavigationCompleted = [](Interface* view,
                                           ICoreWebView2NavigationCompletedEventHandler* handler,
                                           EventRegistrationToken* token) -> HRESULT {
            record("add_NavigationCompleted");
            return self<WebView>(view)->completed_handlers.add(handler, token);
        };
        table.add_ServerCertificateErrorDetected =
            [](Interface* view, ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler,
               EventRegistrationToken* token) -> HRESULT {
            record("add_ServerCertificateErrorDetected");
            return self<WebView>(view)->certificate_handlers.add(handler, token);
        };
        table.AddScriptToExecuteOnDocumentCreated =
            [](Interface*, LPCWSTR script,
               ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
            -> HRESULT {
            static int next_id = 1;
            record("AddScriptToExecuteOnDocumentCreated", {{"script", narrow(script)}});
            if (handler != nullptr) {
                handler->lpVtbl->AddRef(handler);
                const std::string id = std::to_string(next_id++);
                // Ready a few loop turns later, as the engine's completions come.
                auto ready = std::make_shared<std::function<void(int)>>();
                *ready = [handler, id, ready](int turns) {
                    if (turns > 0) {
                        later([ready, turns] { (*ready)(turns - 1); });
                        return;
                    }
                    record("script_ready", {{"id", id}});
                    handler->lpVtbl->Invoke(handler, S_OK, widen(id).c_str());
                    handler->lpVtbl->Release(handler);
                    *ready = nullptr;
                };
                (*ready)(3);
            }
            return S_OK;
        };
        table.ExecuteScript = [](Interface* view, LPCWSTR script,
                                 ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
            Control& state = control();
            if (FAILED(state.script_failure)) {
                const HRESULT failure = std::exchange(state.script_failure, S_OK);
                record("ExecuteScript", {{"script", narrow(script)},
                                         {"document", self<WebView>(view)->source},
                                         {"failed", static_cast<unsigned long>(failure)}});
                return failure;
            }
            // It reaches whatever top document the engine has when it arrives, a turn later.
            WebView* target = self<WebView>(view);
            add_ref<WebView>(target);
            if (handler != nullptr)
                handler->lpVtbl->AddRef(handler);
            later([target, handler, text = narrow(script)] {
                record("ExecuteScript", {{"script", text}, {"document", target->source}});
                if (handler != nullptr) {
                    handler->lpVtbl->Invoke(handler, S_OK, L"null");
                    handler->lpVtbl->Release(handler);
                }
                release<WebView>(target);
            });
            return S_OK;
        };
        table.PostWebMessageAsString = [](Interface* view, LPCWSTR text) -> HRESULT {
            WebView* target = self<WebView>(view);
            add_ref<WebView>(target);
            later([target, message = narrow(text)] {
                record("PostWebMessageAsString", {{"text", message}, {"document", target->source}});
                release<WebView>(target);
            });
            return S_OK;
        };
        table.PostWebMessageAsJson = [](Interface*, LPCWSTR text) -> HRESULT {
            record("PostWebMessageAsJson", {{"json", narrow(text)}});
            return S_OK;
        };
        table.add_WebMessageReceived = [](Interface* view,
                                          ICoreWebView2WebMessageReceivedEventHandler* handler,
                                          EventRegistrationToken* token) -> HRESULT {
            record("add_WebMessageReceived");
            return self<WebView>(view)->message_handlers.add(handler, token);
        };
        table.remove_WebMessageReceived = [](Interface* view, EventRegistrationToken token) {
            return self<WebView>(view)->message_handlers.remove(token);
        };
        table.add_WebResourceRequested = [](Interface* view,
                                            ICoreWebView2WebResourceRequestedEventHandler* handler,
                                            EventRegistrationToken* token) -> HRESULT {
            record("add_WebResourceRequested");
            return self<WebView>(view)->request_handlers.add(handler, token);
        };
        table.remove_WebResourceRequested = [](Interface* view, EventRegistrationToken token) {
            return self<WebView>(view)->request_handlers.remove(token);
        };
        table.add_ProcessFailed = [](Interface* view,
                                     ICoreWebView2ProcessFailedEventHandler* handler,
                                     EventRegistrationToken* token) -> HRESULT {
            record("add_ProcessFailed");
            return self<WebView>(view)->failure_handlers.add(handler, token);
        };
        table.remove_ProcessFailed = [](Interface* view, EventRegistrationToken token) {
            return self<WebView>(view)->failure_handlers.remove(token);
        };
        table.add_ContentLoading = [](Interface* view,
                                      ICoreWebView2ContentLoadingEventHandler* handler,
                                      EventRegistrationToken* token) -> HRESULT {
            record("add_ContentLoading");
            return self<WebView>(view)->loading_handlers.add(handler, token);
        };
        table.remove_ContentLoading = [](Interface* view, EventRegistrationToken token) {
            return self<WebView>(view)->loading_handlers.remove(token);
        };
        table.add_NavigationStarting = [](Interface* view,
                                          ICoreWebView2NavigationStartingEventHandler* handler,
                                          EventRegistrationToken* token) -> HRESULT {
            record("add_NavigationStarting");
            return self<WebView>(view)->navigation_handlers.add(handler, token);
        };
        table.add_FrameNavigationStarting = [](Interface* view,
                                               ICoreWebView2NavigationStartingEventHandler* handler,
                                               EventRegistrationToken* token) -> HRESULT {
            record("add_FrameNavigationStarting");
            return self<WebView>(view)->frame_navigation_handlers.add(handler, token);
        };
        table.add_FrameCreated = [](Interface* view, ICoreWebView2FrameCreatedEventHandler* handler,
                                    EventRegistrationToken* token) -> HRESULT {
            record("add_FrameCreated");
            return self<WebView>(view)->frame_handlers.add(handler, token);
        };
        table.AddWebResourceRequestedFilter =
            [](Interface* view, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
            record("AddWebResourceRequestedFilter",
                   {{"uri", narrow(uri)}, {"context", static_cast<int>(context)}});
            self<WebView>(view)->filters.push_back({narrow(uri), static_cast<int>(context), {}});
            return S_OK;
        };
        table.AddWebResourceRequestedFilterWithRequestSourceKinds =
            [](Interface* view, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) -> HRESULT {
            record("AddWebResourceRequestedFilterWithRequestSourceKinds",
                   {{"uri", narrow(uri)},
                    {"context", static_cast<int>(context)},
                    {"kinds", static_cast<unsigned>(kinds)}});
            self<WebView>(view)->filters.push_back(
                {narrow(uri), static_cast<int>(context), static_cast<unsigned>(kinds)});
            return S_OK;
        };
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2_22Vtbl*>(&vtable);
}

Controller::Controller(Environment* owner, HWND window)
    : parent(window), webview(new WebView(owner)), environment(owner) {
    add_ref<Environment>(owner);  // kept for as long as the test runs
    static const ICoreWebView2ControllerVtbl vtable = [] {
        auto table = base_vtable<Controller, ICoreWebView2ControllerVtbl, kController>();
        table.put_Bounds = [](Interface*, RECT bounds) -> HRESULT {
            record("put_Bounds",
                   {{"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
            return S_OK;
        };
        table.put_IsVisible = [](Interface*, BOOL visible) -> HRESULT {
            record("put_IsVisible", {{"value", visible != FALSE}});
            return S_OK;
        };
        table.NotifyParentWindowPositionChanged = [](Interface*) -> HRESULT {
            record("NotifyParentWindowPositionChanged");
            return S_OK;
        };
        table.MoveFocus = [](Interface*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
            record("MoveFocus", {{"reason", static_cast<int>(reason)}});
            return S_OK;
        };
        table.Close = [](Interface* controller) -> HRESULT {
            // Closing after the parent window is gone is what hosts must not do.
            record("Close",
                   {{"parent_is_window", IsWindow(self<Controller>(controller)->parent) != FALSE}});
            self<Controller>(controller)->webview->closed = true;
            if (current_controller() == self<Controller>(controller))
                current_controller() = nullptr;
            // After a browser process ended, the program's letting go is what the environment
            // waited for: BrowserProcessExited, through the loop.
            Environment* ended = self<Controller>(controller)->environment;
            if (std::exchange(ended->browser_failed, false)) {
                add_ref<Environment>(ended);
                later([ended] {
                    record("BrowserProcessExited");
                    for (auto* handler : ended->exit_handlers.all())
                        handler->lpVtbl->Invoke(handler, ended->base(), nullptr);
                    release<Environment>(ended);
                });
            }
            return S_OK;
        };
        table.get_CoreWebView2 = [](Interface* controller, ICoreWebView2** out) -> HRESULT {
            WebView* view = self<Controller>(controller)->webview;
            add_ref<WebView>(view);
            *out = view->base();
            return S_OK;
        };
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2ControllerVtbl*>(&vtable);
}

Environment::Environment() {
    static const ICoreWebView2Environment5Vtbl vtable = [] {
        auto table = base_vtable<Environment, ICoreWebView2Environment5Vtbl, kEnvironment>();
        table.add_BrowserProcessExited = [](Interface* environment,
                                            ICoreWebView2BrowserProcessExitedEventHandler* handler,
                                            EventRegistrationToken* token) -> HRESULT {
            record("add_BrowserProcessExited");
            return self<Environment>(environment)->exit_handlers.add(handler, token);
        };
        table.remove_BrowserProcessExited = [](Interface* environment,
                                               EventRegistrationToken token) -> HRESULT {
            return self<Environment>(environment)->exit_handlers.remove(token);
        };
        table.CreateCoreWebView2Controller =
            [](Interface* environment, HWND parent,
               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
            record("CreateCoreWebView2Controller",
                   {{"parent_is_window", IsWindow(parent) != FALSE}});
            if (handler == nullptr)
                return E_POINTER;
            handler->lpVtbl->AddRef(handler);
            auto* owner = self<Environment>(environment);
            add_ref<Environment>(owner);
            later([handler, owner, parent] {
                if (const HRESULT failure = planned_failure("controller"); FAILED(failure)) {
                    handler->lpVtbl->Invoke(handler, failure, nullptr);
                } else {
                    auto* controller = new Controller(owner, parent);
                    current_controller() = controller;
                    handler->lpVtbl->Invoke(handler, S_OK, controller);
                    release<Controller>(controller);
                }
                handler->lpVtbl->Release(handler);
                release<Environment>(owner);
            });
            return S_OK;
        };
        table.CreateWebResourceResponse = [](Interface*, IStream* content, int status,
                                             LPCWSTR reason, LPCWSTR headers,
                                             ICoreWebView2WebResourceResponse** out) -> HRESULT {
            // The body is the whole stream, read when the response is recorded.
            if (content != nullptr) {
                LARGE_INTEGER start{};
                content->lpVtbl->Seek(content, start, STREAM_SEEK_SET, nullptr);
            }
            *out = new Response(content, status, narrow(reason), narrow(headers));
            return S_OK;
        };
        table.get_BrowserVersionString = [](Interface*, LPWSTR* out) -> HRESULT {
            *out = copy_out("131.0.2903.40");
            return S_OK;
        };
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2Environment5Vtbl*>(&vtable);
}

// ---- the test's steps
// ----------------------------------------------------------------------------

void step_done() {
    // The next step is queued and not called, so everything the current step has posted before
    // this is delivered first.
    later(run_next_step);
}

// A borrowed pointer, null while no controller exists and after it has been closed. Calls into the
// program may close the controller, so it is fetched anew for each step.
WebView* current_webview() {
    Controller* controller = current_controller();
    return controller != nullptr ? controller->webview : nullptr;
}

void deliver_message(const json& step) {
    WebView* view = current_webview();
    if (view == nullptr) {
        record("no_webview");
        return;
    }
    const std::string text = step.value("text", "");
    auto* args = new MessageArgs(normalise(step.value("source", "")), text, json(text).dump());
    for (auto* handler : view->message_handlers.all())
        handler->lpVtbl->Invoke(handler, view->base(), args);
    release<MessageArgs>(args);
    if (step.contains("then_navigate"))
        view->start_navigation(step["then_navigate"].get<std::string>(), false, false);
}

void deliver_request(const json& step) {
    WebView* view = current_webview();
    if (view == nullptr) {
        record("no_webview");
        return;
    }
    const std::string url = normalise(step.value("url", ""));
    bool filtered = false;
    for (const Filter& filter : view->filters)
        filtered = filtered || wildcard_match(filter.uri.c_str(), url.c_str());
    json facts = {{"url", step.value("url", "")}, {"normalised", url}, {"intercepted", filtered}};
    // A request the program does not answer goes on to the network: on Windows every
    // "*.localhost" name reaches loopback, where any local program may listen.
    facts["network"] = true;
    if (filtered) {
        auto* args = new RequestArgs(url, "GET");
        for (auto* handler : view->request_handlers.all())
            handler->lpVtbl->Invoke(handler, view->base(), args);
        if (const Response* response = args->answer()) {
            facts["status"] = response->status;
            facts["reason"] = response->reason;
            facts["headers"] = response->headers;
            facts["body_hex"] = hex(response->body());
            facts["network"] = false;
        }
        release<RequestArgs>(args);
    }
    record("response", facts);
}

json window_state(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time because older systems have no GetDpiForWindow; linked directly, the
    // library would not load there. Without it the state reports 96, the unscaled value.
    const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    RECT outer{};
    GetWindowRect(window, &outer);
    // WS_CAPTION consists of two bits, one of which is also the plain border, so "caption"
    // compares the whole mask and a window with only a border is not taken for one with a title
    // bar. The title is cut at 255 characters.
    return {{"title", narrow(title)},
            {"visible", IsWindowVisible(window) != FALSE},
            {"rect", {outer.left, outer.top, outer.right, outer.bottom}},
            {"caption", (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION},
            {"client", {client.right - client.left, client.bottom - client.top}},
            {"dpi", get_dpi != nullptr ? get_dpi(window) : 96}};
}

// Steps that act on the program's window as a user would: another window takes the activation,
// ours gets it back, ours is minimised or restored. True when `action` was one of them.
bool window_step(const std::string& action, HWND window) {
    // Created at the first "activate_other" and reused by later ones, so repeated steps do not
    // pile up windows.
    static HWND other = nullptr;
    if (window == nullptr)
        return false;
    if (action == "activate_other") {
        if (other == nullptr) {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = DefWindowProcW;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"RecordingEngineOtherWindow";
            RegisterClassExW(&window_class);
            other = CreateWindowExW(0, window_class.lpszClassName, L"Another program",
                                    WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        }
        ShowWindow(other, SW_SHOW);
        SetForegroundWindow(other);
        SetActiveWindow(other);
        // GetActiveWindow answers for the calling thread, which is the one running the engine's
        // loop. "ours" is expected to be false here and true after "activate"; the value is
        // recorded, not enforced.
        record("activated", {{"ours", GetActiveWindow() == window}});
    } else if (action == "activate") {
        SetForegroundWindow(window);
        SetActiveWindow(window);
        record("activated", {{"ours", GetActiveWindow() == window}});
    } else if (action == "minimize") {
        ShowWindow(window, SW_MINIMIZE);
        // Records the state the window really reached, which may differ from the one asked for.
        record("minimized", {{"iconic", IsIconic(window) != FALSE}});
    } else if (action == "restore") {
        ShowWindow(window, SW_RESTORE);
        record("restored", {{"iconic", IsIconic(window) != FALSE}});
    } else {
        return false;
    }
    return true;
}

// The item of the window's menu bar reached by following the item texts of `path` (the text
// before any tab, which shows the shortcut); its command id, or -1.
int menu_bar_item(HWND window, const json& path) {
    // For the path ["File", "Open"] the first round finds "File" in the bar and moves to its
    // submenu, and the second finds "Open" there and returns its id. A window without a menu, an
    // empty path or a text that is not found ends in -1.
    HMENU menu = GetMenu(window);
    for (std::size_t depth = 0; menu != nullptr && depth < path.size(); ++depth) {
        const std::wstring wanted = widen(path[depth].get<std::string>());
        HMENU next = nullptr;
        const int count = GetMenuItemCount(menu);
        for (int at = 0; at < count; ++at) {
            wchar_t text[256] = {};
            GetMenuStringW(menu, static_cast<UINT>(at), text, 256, MF_BYPOSITION);
            std::wstring label(text);
            // Cuts "Open\tCtrl+O" down to "Open"; without a tab the whole text is kept. An
            // ampersand marking a mnemonic is part of the text and has to be written in the path
            // as well.
            label = label.substr(0, label.find(L'\t'));
            if (label != wanted)
                continue;
            // The last part of the path has to name a command. For an item that opens a submenu,
            // GetMenuItemID returns -1, which the caller also treats as not found.
            if (depth + 1 == path.size())
                return static_cast<int>(GetMenuItemID(menu, at));
            // Becomes null when the item has no submenu, which ends the outer loop although path
            // parts are left over.
            next = GetSubMenu(menu, at);
            break;
        }
        menu = next;
    }
    return -1;
}

// Steps that use the program's menus as a user would: a menu bar item clicked (the command the
// system sends for it), a shortcut typed, an item of the open popup menu chosen with the arrow
// keys and Return. True when `action` was one of them.
bool menu_step(const json& step, const std::string& action, HWND window) {
    if (window == nullptr)
        return false;
    if (action == "menu_bar_item") {
        // "found" is recorded either way, so a missing menu item shows in the record while the
        // steps go on. The command is sent and not posted, so the program has handled it before
        // the next step is queued.
        const int id = menu_bar_item(window, step.value("path", json::array()));
        record("menu_bar_item", {{"found", id >= 0}});
        if (id >= 0)
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    } else if (action == "key") {
        // The key's message as the system queues it for the focused window, Ctrl held in the
        // thread's keyboard state meanwhile. (Input injected through the X server reaches a Wine
        // window only when the X server gives it the focus, which a display without a window
        // manager does not.)
        const auto key = static_cast<WPARAM>(step.value("vk", 0));
        const bool ctrl = step.value("ctrl", false);
        // Only the control key is altered, in the state of this thread; its former value is
        // remembered and put back later. The value 0x80 sets the top bit, which means that the key
        // is held down.
        std::array<BYTE, 256> keys{};
        GetKeyboardState(keys.data());
        const BYTE before = keys[VK_CONTROL];
        if (ctrl)
            keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys.data());
        // The key goes to whichever of the thread's windows has the focus, as typed input would,
        // and to the program's window when none has it.
        HWND focused = GetFocus();
        PostMessageW(focused != nullptr ? focused : window, WM_KEYDOWN, key, 1);
        // After the key's message (the loop's queue keeps the order): the keyboard as it was.
        later([before] {
            // Reads the present state again and changes just the control key, so other keys that
            // changed in the meantime are not overwritten.
            std::array<BYTE, 256> now{};
            GetKeyboardState(now.data());
            now[VK_CONTROL] = before;
            SetKeyboardState(now.data());
        });
        record("key", {{"vk", key}, {"ctrl", ctrl}});
    } else if (action == "popup_choose") {
        // Once the popup menu is open: Down `downs` times, then Return, to the thread whose menu
        // loop is running.
        const int downs = step.value("downs", 1);
        // #32768 is the window class the system uses for popup menus, so a visible window of that
        // class means that a menu is open. The program's menu loop still dispatches this engine's
        // timers, which lets the polling run while the menu is up.
        when([] { return IsWindowVisible(FindWindowW(L"#32768", nullptr)) != FALSE; },
             [window, downs] {
                 // Checked again because this also runs when the wait has timed out. In that case
                 // "open" is recorded as false, and the keys are posted all the same.
                 const bool open = IsWindowVisible(FindWindowW(L"#32768", nullptr)) != FALSE;
                 record("popup_open", {{"open", open}});
                 for (int i = 0; i < downs; ++i)
                     PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
                 PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
                 step_done();
             },
             10000, "a popup menu");
        // Returns without queueing a step: the function above does that after the keys are posted.
        // Falling through to the end would advance the steps twice.
        return true;
    } else {
        return false;
    }
    // Reached by "menu_bar_item" and "key", which are finished at this point. run_next_step()
    // returns when this function says true, so the step has to be advanced here.
    step_done();
    return true;
}

void run_next_step() {
    Control& state = control();
    const json& steps = state.script.value("steps", json::array());
    if (state.next_step >= steps.size())
        return;
    const json step = steps[state.next_step++];
    const std::string action = step.value("do", "");
    record("step", {{"step", step}});
    Controller* controller = current_controller();
    HWND window = controller != nullptr ? controller->parent : nullptr;

    if (action == "message") {
        const auto answers = [] {
            return control().counts["PostWebMessageAsString"] + control().counts["ExecuteScript"];
        };
        const int before = answers();
        deliver_message(step);
        // A message may be answered at once or later; the next step waits for it.
        if (step.value("answered", true)) {
            when([answers, before] { return answers() > before; }, step_done, 10000, "an answer");
            return;
        }
    } else if (action == "commit") {
        // The top document becomes this one, as if the program had opened it.
        if (WebView* view = current_webview())
            view->commit(normalise(step.value("url", "")), ++view->navigations);
    } else if (action == "navigate") {
        if (WebView* view = current_webview())
            view->start_navigation(step.value("url", ""), step.value("frame", false),
                                   step.value("redirected", false));
    } else if (action == "fail_next_script") {
        state.script_failure =
            static_cast<HRESULT>(std::stoul(step.value("code", "0x80004005"), nullptr, 16));
    } else if (action == "fail_navigate") {
        state.navigate_failure =
            static_cast<HRESULT>(std::stoul(step.value("code", "0x80070057"), nullptr, 16));
        state.navigate_failures = step.value("count", 1);
    } else if (action == "frame_message") {
        WebView* view = current_webview();
        const bool listened = view != nullptr && !view->frame_handlers.all().empty();
        // The engine hands a sub-frame's messages to the frame's own listeners only; with none,
        // the message goes nowhere.
        record("frame_message", {{"source", step.value("source", "")}, {"delivered", listened}});
    } else if (action == "request") {
        deliver_request(step);
    } else if (action == "process_failed") {
        WebView* view = current_webview();
        if (view != nullptr) {
            const std::string named = step.value("kind", "");
            auto kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
            if (named == "browser") {
                kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                current_controller()->environment->browser_failed = true;
            } else if (named == "unresponsive") {
                kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
            }
            auto* args = new ProcessFailedArgs(kind);
            for (auto* handler : view->failure_handlers.all())
                handler->lpVtbl->Invoke(handler, view->base(), args);
            release<ProcessFailedArgs>(args);
        }
    } else if (action == "new_window") {
        if (WebView* view = current_webview()) {
            auto* args = new NewWindowArgs(step.value("url", ""), step.value("user", false));
            for (auto* handler : view->new_window_handlers.all())
                handler->lpVtbl->Invoke(handler, view->base(), args);
            // Not handled, and no web view of the program's given: the engine opens its own.
            record("new_window", {{"url", args->uri},
                                  {"handled", args->handled},
                                  {"engine_window", !args->handled && !args->new_window}});
            release<NewWindowArgs>(args);
        }
    } else if (action == "fullscreen") {
        if (WebView* view = current_webview()) {
            view->fullscreen = step.value("on", false);
            for (auto* handler : view->fullscreen_handlers.all())
                handler->lpVtbl->Invoke(handler, view->base(), nullptr);
        }
    } else if (action == "window_close") {
        if (WebView* view = current_webview()) {
            for (auto* handler : view->close_handlers.all())
                handler->lpVtbl->Invoke(handler, view->base(), nullptr);
        }
        return;  // the window closes: no step after this one
    } else if (action == "fail_loads") {
        state.failing_loads[normalise(step.value("url", ""))] = step.value("status", 0);
    } else if (action == "serve") {
        state.failing_loads.erase(normalise(step.value("url", "")));
    } else if (action == "await") {
        const std::string call = step.value("call", "");
        const int count = step.value("count", 1);
        when([call, count] { return control().counts[call] >= count; }, step_done, 10000, call);
        return;
    } else if (action == "resize" && window != nullptr) {
        SetWindowPos(window, nullptr, 0, 0, step.value("width", 0), step.value("height", 0),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (action == "move" && window != nullptr) {
        SetWindowPos(window, nullptr, step.value("x", 0), step.value("y", 0), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (action == "dpi_changed" && window != nullptr) {
        // What the system sends when the window lands on a monitor of another scale: the new
        // DPI and the rectangle it suggests (here: the window grown by that scale).
        const int dpi = step.value("dpi", 96);
        RECT rect{};
        GetWindowRect(window, &rect);
        rect.right = rect.left + MulDiv(rect.right - rect.left, dpi, 96);
        rect.bottom = rect.top + MulDiv(rect.bottom - rect.top, dpi, 96);
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&rect));
    } else if (action == "window" && window != nullptr) {
        record("window", window_state(window));
    } else if (action == "hold") {
        // Until the test has looked at the window: it creates the file named by "until".
        const std::wstring until = widen(step.value("until", ""));
        record("hold");
        when([until] { return GetFileAttributesW(until.c_str()) != INVALID_FILE_ATTRIBUTES; },
             step_done, 60000, "the test's release");
        return;
    } else if (menu_step(step, action, window)) {
        return;  // it goes on by itself
    } else if (window_step(action, window)) {
        // done: the window's own messages did the rest
    } else if (action == "close" && window != nullptr) {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    }
    step_done();
}

}  // namespace

// ---- the loader's entry points -----------------------------------------------------------------

extern "C" {

// Where the program's use of the engine begins. It records the folders, the options and the COM
// apartment of the call, then delivers the environment, or the planned failure, from the loop
// after this function has returned.
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Has to come first: before it there is no log to record into and no planned failure to find.
    load_control();
    // A null folder is recorded as JSON null and an empty one as "", so a test can tell a folder
    // that was not given from one given as blank.
    json facts = {
        {"browser_folder", browser_folder != nullptr ? json(narrow(browser_folder)) : json()},
        {"user_data_folder",
         user_data_folder != nullptr ? json(narrow(user_data_folder)) : json()}};
    if (options != nullptr) {
        // Reset to null before each question, so a getter that fails without setting it leaves
        // null, which CoTaskMemFree accepts, and no string is freed twice. The strings belong to
        // the caller, hence the free after each.
        LPWSTR text = nullptr;
        if (SUCCEEDED(options->lpVtbl->get_AdditionalBrowserArguments(options, &text)))
            facts["arguments"] = narrow(text);
        CoTaskMemFree(text);
        text = nullptr;
        if (SUCCEEDED(options->lpVtbl->get_TargetCompatibleBrowserVersion(options, &text)))
            facts["target_version"] = narrow(text);
        CoTaskMemFree(text);
        text = nullptr;
        if (SUCCEEDED(options->lpVtbl->get_Language(options, &text)))
            facts["language"] = narrow(text);
        CoTaskMemFree(text);
    }
    // The engine needs a single-threaded apartment with a message loop. The main and any other
    // such apartment are both recorded as "sta", any other kind as "other", and a thread that has
    // not initialised COM as "none".
    facts["apartment"] = [] {
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        if (FAILED(CoGetApartmentType(&type, &qualifier)))
            return std::string("none");
        return std::string(type == APTTYPE_MAINSTA || type == APTTYPE_STA ? "sta" : "other");
    }();
    // Recorded before the handler is checked, so a call without a handler leaves its trace too.
    record("CreateCoreWebView2EnvironmentWithOptions", facts);
    if (handler == nullptr)
        return E_POINTER;
    handler->lpVtbl->AddRef(handler);
    later([handler] {
        if (const HRESULT failure = planned_failure("environment"); FAILED(failure)) {
            handler->lpVtbl->Invoke(handler, failure, nullptr);
        } else {
            // Created with one reference, which is given up after the handler has run: the
            // environment survives only if the program, or a controller created from it, holds
            // another.
            auto* environment = new Environment();
            handler->lpVtbl->Invoke(handler, S_OK, environment->base());
            release<Environment>(environment);
        }
        handler->lpVtbl->Release(handler);
    });
    return S_OK;
}

HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The short form goes through the full one with everything left out, so it appears in the
    // record under the long name with null folders and without any option entries.
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (version == nullptr)
        return E_POINTER;
    // The program may ask for the version before it creates an environment, and the planned
    // failure is known only once the control file has been read.
    load_control();
    // The test may say that the engine finds no runtime: {"fail": {"available": "0x80070002"}}.
    if (const HRESULT failure = planned_failure("available"); FAILED(failure)) {
        *version = nullptr;
        // The out pointer has been set to null by now, so a caller that frees it regardless does
        // no harm.
        return failure;
    }
    *version = copy_out("131.0.2903.40");
    return S_OK;
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR folder, ICoreWebView2EnvironmentOptions*, LPWSTR* version) {
    // Folder and options make no difference to the answer: the version, or the planned failure, is
    // the same for both entry points.
    return GetAvailableCoreWebView2BrowserVersionString(folder, version);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
    if (first == nullptr || second == nullptr || result == nullptr)
        return E_POINTER;
    *result = wcscmp(first, second) < 0 ? -1 : (wcscmp(first, second) > 0 ? 1 : 0);
    return S_OK;
}

}  // extern "C"
