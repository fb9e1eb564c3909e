// The Chromium test engine's Windows half: a test-only WebView2Loader.dll, built from the SDK's own
// header with the loader's entry points, whose environment, controller and web view hand the
// program's calls to a headless Chromium on the Linux side (broker.py beside this file, over a
// loopback TCP connection named by ZEMTORA_CHROMIUM_ENGINE="<port>") and raise the events Chromium
// causes. It never ships.
//
// As with WebView2, everything the program sees happens on the thread that created the environment:
// a reader thread takes the broker's lines and posts each to a message-only window of that thread,
// so completions and events arrive through the program's message loop, and a call from any other
// thread is refused with RPC_E_WRONG_THREAD. The program's decisions that the engine waits for
// (cancelling a navigation, answering a request) go back once its handlers have returned.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>
#include <objbase.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <webview2_uuids.hpp>

#include "support/test_com_object.hpp"
#include "support/test_engine_objects.hpp"

using nlohmann::json;
using namespace test_engine;

namespace {

// ---- the broker connection and the loop --------------------------------------------------------

constexpr UINT kLineMessage = WM_APP + 41;

// What a request is for, from the name Chromium's DevTools give its resource type, as the engine
// says it in a filtered request's ResourceContext.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& type) {
    // Built on the first call and shared by later ones. The keys are spelled exactly as DevTools
    // spells its resource types, and the lookup is case-sensitive.
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts = {
        {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
        {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
        {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
        {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
        {"TextTrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
        {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
        {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
        {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
        {"SignedExchange", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE},
        {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
        {"CSPViolationReport", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT},
    };
    // A type that is not in the table, such as "Other", which on_event puts in when the broker
    // names none, becomes OTHER instead of failing. "XHR" and "Fetch" stay two different contexts.
    const auto found = contexts.find(type);
    return found != contexts.end() ? found->second : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// Standard base64 with padding, for the response bodies that on_event puts into a JSON line, since
// a JSON string cannot hold arbitrary bytes. Empty input gives an empty string.
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes make 24 bits, cut into four groups of six: 4D 61 6E gives 19, 22, 5, 46, which
    // is "TWFu". The test is written as i + 2 < size because size - 2 would wrap round for fewer
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += digits[(value >> 6) & 63];
        out += digits[value & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left over. The missing ones count as zero bits and their digits
        // become '=': 4D alone gives "TQ==", 4D 61 gives "TWE=".
        const unsigned value = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        out += digits[(value >> 18) & 63];
        out += digits[(value >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(value >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The state that the reader thread and the loop thread share. connect_broker sets socket, loop and
// loop_thread before it starts the reader, which then only reads them, so they need no lock.
struct Broker {
    SOCKET socket = INVALID_SOCKET;
    HWND loop = nullptr;
    DWORD loop_thread = 0;
    // Held for a whole line. unexpected_call has no thread check before it writes, so two threads
    // may be sending at once.
    std::mutex write_lock;
    // Advanced without a lock, so ask must run on the loop thread; its callers check that first.
    std::int64_t next_id = 1;
    // Completions by request id. An entry is there from ask until handle_line takes it out.
    std::map<std::int64_t, std::function<void(const json&)>> waiting;  // loop thread only
    // A single slot, filled when a controller is created. Until then, lines that are not answers
    // are dropped.
    std::function<void(const json&)> on_event;                         // loop thread only
};

// A function-local static: made at first use, one for the whole DLL, and reached by the reader
// thread as well as the loop.
Broker& broker() {
    static Broker instance;
    return instance;
}

// False on any thread until connect_broker has run, as loop_thread is then 0, which is no thread's
// id. Entry points that use this check must therefore connect first.
bool on_loop() {
    return GetCurrentThreadId() == broker().loop_thread;
}

// Writes one message as one line. The compact dump escapes line breaks inside strings, so a bare
// '\n' can only mean the end of a message. Text that is not valid UTF-8 gets replacement
// characters; the default error handler would throw through the program's COM call.
void send_line(const json& message) {
    Broker& state = broker();
    const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const std::lock_guard<std::mutex> hold(state.write_lock);
    std::size_t sent = 0;
    // send may take only part of a long line, such as one carrying a response body, so the loop
    // goes on from where the last call stopped.
    while (sent < line.size()) {
        const int now =
            ::send(state.socket, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        // The caller hears nothing of a lost connection here. It shows up in read_lines, whose
        // recv ends and raises process_failed.
        if (now <= 0)
            return;
        sent += static_cast<std::size_t>(now);
    }
}

// Asks the broker; `done` gets the answer ({"hr": …, "result": …}) through the loop.
void ask(json message, std::function<void(const json&)> done = nullptr) {
    // The answer cannot overtake the registration below: it is handled by this same thread, when
    // the program next dispatches messages.
    Broker& state = broker();
    const std::int64_t id = state.next_id++;
    message["id"] = id;
    // Without a completion no entry is made, and handle_line drops the answer when it finds none.
    // Navigate and Reload work this way.
    if (done)
        state.waiting[id] = std::move(done);
    send_line(message);
}

// Tells the broker of something that happened without expecting an answer. It has no id and leaves
// next_id and waiting alone, so unlike ask it does not depend on the loop thread.
void note(const std::string& what, json facts = json::object()) {
    facts["op"] = "note";
    facts["what"] = what;
    send_line(facts);
}

// Sorts a line by its "id": an integer id marks the answer to an ask, anything else is an event
// for the web view. Events therefore name their own numbers "nav" and "req", never "id".
void handle_line(const json& message) {
    Broker& state = broker();
    if (message.contains("id") && message["id"].is_number_integer()) {
        const auto found = state.waiting.find(message["id"].get<std::int64_t>());
        if (found != state.waiting.end()) {
            // Taken out of the map before it is called. The completion runs program code, which
            // may call ask again or dispatch more messages, and the handler reference held by
            // complete must be given back exactly once.
            auto done = std::move(found->second);
            state.waiting.erase(found);
            done(message);
        }
        return;
    }
    if (state.on_event)
        state.on_event(message);
}

// The point where broker lines cross to the program's thread. It runs whenever the program
// dispatches messages, also inside a nested loop such as a modal dialog's.
LRESULT CALLBACK loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kLineMessage) {
        // Takes over the string that read_lines allocated, so it is freed on each way out,
        // including for a line that does not parse.
        const std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lparam));
        // Parsing with exceptions off gives a discarded value for malformed text, which is not an
        // object, so the line is skipped and nothing is thrown through the window procedure.
        const json parsed = json::parse(*line, nullptr, false);
        if (parsed.is_object())
            handle_line(parsed);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The reader thread's body. It touches no COM object and calls no handler; it only cuts the byte
// stream into lines and posts them, and posted messages keep their order.
DWORD WINAPI read_lines(void*) {
    Broker& state = broker();
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const int got = recv(state.socket, chunk, sizeof chunk, 0);
        // Zero is an orderly close and a negative value an error; both end the thread. The made-up
        // event takes the same route as a real one, so it arrives after the lines already posted
        // and reaches the failure handlers through WebView::on_event.
        if (got <= 0) {
            // The broker (and Chromium with it) is gone: the browser process has exited.
            auto* line = new std::string(R"({"event":"process_failed","kind":"browser"})");
            PostMessageW(state.loop, kLineMessage, 0, reinterpret_cast<LPARAM>(line));
            return 0;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        // TCP keeps no line boundaries. If one read ends in the middle of a second line, the first
        // is posted and the rest stays in buffer until a later read brings its '\n'; one read may
        // also hold several lines.
        for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
            auto* line = new std::string(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            PostMessageW(state.loop, kLineMessage, 0, reinterpret_cast<LPARAM>(line));
        }
    }
}

// Connects to the broker and starts the reader; S_OK when connected (once per process).
HRESULT connect_broker() {
    // The thread that gets through here first becomes the loop thread for good. A later call from
    // another thread also gets S_OK, so the caller must still check on_loop.
    Broker& state = broker();
    if (state.socket != INVALID_SOCKET)
        return S_OK;
    // With no port set the result is the one WebView2's loader gives when no runtime is installed.
    char port[16] = {};
    if (GetEnvironmentVariableA("ZEMTORA_CHROMIUM_ENGINE", port, sizeof port) == 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return E_FAIL;
    SOCKET connection = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connection == INVALID_SOCKET ||
        ::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (connection != INVALID_SOCKET)
            closesocket(connection);
        return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
    }
    // The traffic is many short lines that the other side waits for. Without this, Nagle's
    // algorithm could hold a small line back until earlier data is acknowledged.
    const BOOL no_delay = TRUE;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
               sizeof no_delay);
    // Stored only once connected, since a valid socket here is what marks the connection as made.
    // A refused attempt leaves it unset and a later call tries again.
    state.socket = connection;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = loop_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"ChromiumEngineLoop";
    RegisterClassExW(&window_class);
    // A window's messages go to the thread that created it, so this must run on the program's
    // thread. HWND_MESSAGE keeps the window invisible and out of window enumeration.
    state.loop = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    state.loop_thread = GetCurrentThreadId();
    // Started last, because read_lines uses both the socket and the window at once. Closing the
    // handle does not stop the thread.
    HANDLE reader = CreateThread(nullptr, 0, read_lines, nullptr, 0, nullptr);
    if (reader != nullptr)
        CloseHandle(reader);
    return S_OK;
}

// Returns from the function it stands in, so that function must return an HRESULT. It goes before
// any work, so a refused call changes nothing.
#define LOOP_ONLY() \
    if (!on_loop()) \
        return RPC_E_WRONG_THREAD;

// ---- settings ----------------------------------------------------------------------------------

struct Settings : ICoreWebView2Settings {
    using Interface = ICoreWebView2Settings;
    // Starts at one, the creator's own reference. get_Settings passes it on to the caller; code
    // that only lends an object to a handler drops it afterwards with release.
    std::atomic<ULONG> references{1};
    static bool offers(REFIID iid) { return IsEqualIID(iid, __uuidof(ICoreWebView2Settings)); }
    Settings();
};

// Fills in one setting's pair of entries in a local named table. A put is accepted and forgotten,
// so the get answers TRUE even after FALSE was put. The lambdas capture nothing, which lets them
// become plain function pointers.
#define ACCEPTED_SETTING(Name)                                              \
    table.put_##Name = [](ICoreWebView2Settings*, BOOL) -> HRESULT {        \
        LOOP_ONLY();                                                        \
        return S_OK;                                                        \
    };                                                                      \
    table.get_##Name = [](ICoreWebView2Settings*, BOOL* value) -> HRESULT { \
        if (value == nullptr)                                               \
            return E_POINTER;                                               \
        *value = TRUE;                                                      \
        return S_OK;                                                        \
    };

// With the C interfaces an object is a pointer to a table of functions. The table is built once,
// by a lambda called on the spot, and shared by all Settings objects; entries not assigned here
// stay as base_vtable made them. The cast is needed because lpVtbl points to a non-const table.
// The other classes here do the same.
Settings::Settings() {
    static const ICoreWebView2SettingsVtbl vtable = [] {
        auto table = base_vtable<Settings, ICoreWebView2SettingsVtbl, kSettings>();
        ACCEPTED_SETTING(IsScriptEnabled)
        ACCEPTED_SETTING(IsWebMessageEnabled)
        ACCEPTED_SETTING(AreDefaultScriptDialogsEnabled)
        ACCEPTED_SETTING(IsStatusBarEnabled)
        ACCEPTED_SETTING(AreDevToolsEnabled)
        ACCEPTED_SETTING(AreDefaultContextMenusEnabled)
        ACCEPTED_SETTING(AreHostObjectsAllowed)
        ACCEPTED_SETTING(IsZoomControlEnabled)
        ACCEPTED_SETTING(IsBuiltInErrorPageEnabled)
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2SettingsVtbl*>(&vtable);
}

// ---- the web view ------------------------------------------------------------------------------

struct WebView : ICoreWebView2_22 {
    using Interface = ICoreWebView2_22;
    std::atomic<ULONG> references{1};
    // What get_Source returns. It changes with the source_changed event, not when Navigate is
    // called.
    std::string source = "about:blank";
    // Set by Controller::Close. From then on on_event returns at once and no handler is called.
    bool closed = false;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> message_handlers;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> request_handlers;
    Handlers<ICoreWebView2ProcessFailedEventHandler> failure_handlers;
    Handlers<ICoreWebView2ContentLoadingEventHandler> loading_handlers;
    Handlers<ICoreWebView2SourceChangedEventHandler> source_handlers;
    Handlers<ICoreWebView2DOMContentLoadedEventHandler> dom_handlers;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> completed_handlers;
    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_handlers;
    Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_handlers;
    Handlers<ICoreWebView2FrameCreatedEventHandler> frame_handlers;
    std::uint64_t top_navigation = 0;  // the last top-level load that went ahead
    // Kept and never raised: headless Chromium opens no windows, shows nothing full screen, closes
    // no window for a page, and the pages the scenarios load have trusted certificates.
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_handlers;
    Handlers<ICoreWebView2ContainsFullScreenElementChangedEventHandler> fullscreen_handlers;
    Handlers<ICoreWebView2WindowCloseRequestedEventHandler> close_handlers;
    Handlers<ICoreWebView2ServerCertificateErrorDetectedEventHandler> certificate_handlers;

    // The 22 matches the ICoreWebView2_22 that this struct derives from and must change with it.
    static bool offers(REFIID iid) { return offers_webview_level(iid, 22); }

    // In the C headers the interface versions are unrelated structs, so no ordinary conversion
    // exists. The cast works because a later version's function table begins with the entries of
    // ICoreWebView2.
    ICoreWebView2* base() { return reinterpret_cast<ICoreWebView2*>(this); }

    // Calls the handlers one after the other with the same args object, so they all see and change
    // one decision. The args still belong to the caller, which reads them and releases them
    // afterwards.
    template <class Handler, class Args>
    void raise(const Handlers<Handler>& handlers, Args* args) {
        for (auto* handler : handlers.all())
            handler->lpVtbl->Invoke(handler, base(), args);
    }

    void on_event(const json& event);
    WebView();
};

// Turns one broker event into the matching handler calls. For navigation_starting and request the
// broker waits for a reply carrying the event's own number, so those branches send one even when
// no handler is registered. An unknown kind is ignored.
void WebView::on_event(const json& event) {
    if (closed)
        return;
    const std::string kind = event.value("event", "");
    if (kind == "navigation_starting") {
        // The "nav" number doubles as the navigation id that the program sees, which lets it match
        // a start with its completion.
        auto* args = new NavigationArgs(event.value("url", ""), event.value("redirected", false),
                                        event.value("nav", 0U));
        const bool frame = event.value("frame", false);
        raise(frame ? frame_navigation_handlers : navigation_handlers, args);
        // The top-level load that goes ahead is the one the next completion ends.
        if (!frame && !args->cancel)
            top_navigation = args->id;
        // Sent for frames too, after the last handler has returned, as any of them may have
        // cancelled. It must come before the release, since it reads args.
        send_line({{"op", "navigation_decided"}, {"nav", event["nav"]}, {"cancel", args->cancel}});
        release<NavigationArgs>(args);
    } else if (kind == "source_changed") {
        // Updated before the handlers run, so that get_Source called from inside one gives the new
        // address. An event without a url keeps the old one.
        source = event.value("url", source);
        // The event carries no args object. The cast is there for the template, which cannot
        // deduce Args from a bare nullptr.
        raise(source_handlers, static_cast<ICoreWebView2SourceChangedEventArgs*>(nullptr));
    } else if (kind == "content_loading") {
        raise(loading_handlers, static_cast<ICoreWebView2ContentLoadingEventArgs*>(nullptr));
    } else if (kind == "dom_content_loaded") {
        raise(dom_handlers, static_cast<ICoreWebView2DOMContentLoadedEventArgs*>(nullptr));
    } else if (kind == "navigation_completed") {
        // The completion takes its id from top_navigation: if load 5 goes ahead and load 6 is
        // cancelled, it reports 5. A failure has one fixed status, whatever its cause.
        const bool success = event.value("success", true);
        auto* args = new CompletedArgs(success,
                                       success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                               : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                       top_navigation);
        raise(completed_handlers, args);
        release<CompletedArgs>(args);
    } else if (kind == "message") {
        // Stays empty unless the page posted a string, which keeps the posted text "1" distinct
        // from the number 1. The JSON form is passed on in both cases.
        std::optional<std::string> posted;
        if (event.contains("string"))
            posted = event["string"].get<std::string>();
        auto* args = new MessageArgs(event.value("source", ""), std::move(posted),
                                     event.value("json", "null"));
        raise(message_handlers, args);
        release<MessageArgs>(args);
    } else if (kind == "request") {
        auto* args = new RequestArgs(event.value("url", ""), event.value("method", "GET"),
                                     resource_context(event.value("type", "Other")));
        // The handlers may put a response into args; what they leave there decides below between
        // answering and letting the request go on.
        raise(request_handlers, args);
        json response;  // null: the request goes on to the network
        if (const Response* given = args->answer()) {
            response = {{"status", given->status},
                        {"reason", given->reason},
                        {"headers", given->headers},
                        {"body", base64(given->body())}};
        }
        send_line({{"op", "request_answered"}, {"req", event["req"]}, {"response", response}});
        release<RequestArgs>(args);
    } else if (kind == "process_failed") {
        // Anything other than "browser" counts as a lost render process. The browser case also
        // comes from read_lines, when the connection ends.
        auto* args =
            new ProcessFailedArgs(event.value("kind", "") == "browser"
                                      ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                      : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        raise(failure_handlers, args);
        release<ProcessFailedArgs>(args);
    }
}

// A completion handler kept until the broker's answer comes.
template <class Handler>
std::function<void(const json&)> complete(Handler* handler,
                                          std::function<void(Handler*, const json&)> invoke) {
    // The COM call returns long before the answer comes, and the program may drop its own
    // reference meanwhile. The Release after the call below balances this, so the returned
    // function must run once; copying it adds no reference. With a null handler it does nothing.
    if (handler != nullptr)
        handler->lpVtbl->AddRef(handler);
    return [handler, invoke](const json& answer) {
        if (handler != nullptr) {
            invoke(handler, answer);
            handler->lpVtbl->Release(handler);
        }
    };
}

// The code travels as an unsigned number: 2147500037 is 0x80004005, E_FAIL, and turns negative in
// the cast, so FAILED sees it. An answer without "hr" counts as S_OK.
HRESULT answer_code(const json& answer) {
    return static_cast<HRESULT>(answer.value("hr", 0U));
}

// Defines the add and remove entries of one event on one of the view's lists. The token that add
// hands out is valid for that list alone, so a NavigationStarting token cannot remove a
// FrameNavigationStarting handler, though both have the same handler type.
#define EVENT(Name, Handler, list)                                                       \
    table.add_##Name = [](Interface* view, Handler* handler,                             \
                          EventRegistrationToken* token) -> HRESULT {                    \
        LOOP_ONLY();                                                                     \
        return self<WebView>(view)->list.add(handler, token);                            \
    };                                                                                   \
    table.remove_##Name = [](Interface* view, EventRegistrationToken token) -> HRESULT { \
        LOOP_ONLY();                                                                     \
        return self<WebView>(view)->list.remove(token);                                  \
    };

WebView::WebView() {
    static const ICoreWebView2_22Vtbl vtable = [] {
        auto table = base_vtable<WebView, ICoreWebView2_22Vtbl, kWebView>();
        // A fresh object per call, owned by the caller. That makes no difference to the program,
        // as Settings keeps no values.
        table.get_Settings = [](Interface*, ICoreWebView2Settings** out) -> HRESULT {
            LOOP_ONLY();
            *out = new Settings();
            return S_OK;
        };
        table.get_Source = [](Interface* view, LPWSTR* out) -> HRESULT {
            LOOP_ONLY();
            *out = copy_out(self<WebView>(view)->source);
            return S_OK;
        };
        // S_OK means that the request was sent, not that the page loaded. The answer is dropped;
        // the program learns the outcome from the navigation events.
        table.Navigate = [](Interface*, LPCWSTR uri) -> HRESULT {
            LOOP_ONLY();
            ask({{"op", "navigate"}, {"url", narrow(uri)}});
            return S_OK;
        };
        table.Reload = [](Interface*) -> HRESULT {
            LOOP_ONLY();
            ask({{"op", "reload"}});
            return S_OK;
        };
        table.AddScriptToExecuteOnDocumentCreated =
            [](Interface*, LPCWSTR script,
               ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler)
            -> HRESULT {
            LOOP_ONLY();
            using Handler = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
            ask({{"op", "add_script"}, {"source", narrow(script)}},
                complete<Handler>(handler, [](Handler* done, const json& answer) {
                    // The script takes effect for documents created from here on, before the
                    // program hears of it: what the handler starts has it.
                    const std::string id = answer.value("result", "");
                    // Lines go out in order on one connection, so a Navigate made inside the
                    // handler reaches the broker after this one.
                    send_line({{"op", "script_ready"}, {"script", id}});
                    // The widened id lives until the end of this statement, so the pointer is good
                    // only during the call; a handler that keeps the id must copy it.
                    done->lpVtbl->Invoke(done, answer_code(answer), widen(id).c_str());
                }));
            return S_OK;
        };
        table.ExecuteScript = [](Interface*, LPCWSTR script,
                                 ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
            LOOP_ONLY();
            using Handler = ICoreWebView2ExecuteScriptCompletedHandler;
            ask({{"op", "execute"}, {"script", narrow(script)}},
                complete<Handler>(handler, [](Handler* done, const json& answer) {
                    // The result arrives as text inside the answer, and "null" stands in when
                    // there is none. The handler gets the answer's code along with it and may use
                    // the pointer only while it runs.
                    const std::wstring result = widen(answer.value("result", "null"));
                    done->lpVtbl->Invoke(done, answer_code(answer), result.c_str());
                }));
            return S_OK;
        };
        table.PostWebMessageAsString = [](Interface*, LPCWSTR text) -> HRESULT {
            LOOP_ONLY();
            ask({{"op", "post_string"}, {"text", narrow(text)}});
            return S_OK;
        };
        table.PostWebMessageAsJson = [](Interface*, LPCWSTR text) -> HRESULT {
            LOOP_ONLY();
            // Checked here so that malformed text is refused in the call itself, before anything
            // is sent. The broker gets the value written out again, without extra spaces and with
            // object keys sorted: { "b": 1, "a": 2 } goes out as {"a":2,"b":1}.
            const json parsed = json::parse(narrow(text), nullptr, false);
            if (parsed.is_discarded())
                return E_INVALIDARG;
            ask({{"op", "post_json"}, {"json", parsed.dump()}});
            return S_OK;
        };
        EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message_handlers)
        EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, request_handlers)
        EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, failure_handlers)
        EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, loading_handlers)
        EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_handlers)
        EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler, dom_handlers)
        EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, completed_handlers)
        EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_handlers)
        EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
              frame_navigation_handlers)
        EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_handlers)
        EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_handlers)
        EVENT(ContainsFullScreenElementChanged,
              ICoreWebView2ContainsFullScreenElementChangedEventHandler, fullscreen_handlers)
        EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler, close_handlers)
        EVENT(ServerCertificateErrorDetected,
              ICoreWebView2ServerCertificateErrorDetectedEventHandler, certificate_handlers)
        table.get_ContainsFullScreenElement = [](Interface*, BOOL* out) -> HRESULT {
            if (out == nullptr)
                return E_POINTER;
            *out = FALSE;
            return S_OK;
        };
        table.AddWebResourceRequestedFilter = [](Interface*, LPCWSTR uri,
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT) -> HRESULT {
            LOOP_ONLY();
            // Only the address pattern goes to the broker. A request's context comes back later,
            // from the type in its event.
            ask({{"op", "add_filter"}, {"uri", narrow(uri)}});
            return S_OK;
        };
        table.AddWebResourceRequestedFilterWithRequestSourceKinds =
            [](Interface*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS) -> HRESULT {
            LOOP_ONLY();
            // The same message as the older method sends, so the broker cannot tell which of the
            // two was used; the source kinds stay here.
            ask({{"op", "add_filter"}, {"uri", narrow(uri)}});
            return S_OK;
        };
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2_22Vtbl*>(&vtable);
}

// ---- the controller and the environment ---------------------------------------------------------

struct Controller : ICoreWebView2Controller {
    using Interface = ICoreWebView2Controller;
    std::atomic<ULONG> references{1};
    // Made together with the controller, which owns this first reference. The view can outlive the
    // controller, as get_CoreWebView2 and the event callback take references of their own.
    WebView* webview = new WebView();
    // Remembered so that get_Bounds gives back what put_Bounds was given.
    RECT bounds{};
    static bool offers(REFIID iid) { return IsEqualIID(iid, __uuidof(ICoreWebView2Controller)); }
    Controller();
    ~Controller() { release<WebView>(webview); }
    // A copy would hold the same webview without a reference of its own, and the two destructors
    // would release it twice.
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
};

// Headless: the view's place on screen and its visibility change nothing in Chromium.
Controller::Controller() {
    static const ICoreWebView2ControllerVtbl vtable = [] {
        auto table = base_vtable<Controller, ICoreWebView2ControllerVtbl, kController>();
        table.put_Bounds = [](Interface* controller, RECT given) -> HRESULT {
            LOOP_ONLY();
            self<Controller>(controller)->bounds = given;
            return S_OK;
        };
        table.get_Bounds = [](Interface* controller, RECT* out) -> HRESULT {
            LOOP_ONLY();
            *out = self<Controller>(controller)->bounds;
            return S_OK;
        };
        table.put_IsVisible = [](Interface*, BOOL) -> HRESULT {
            LOOP_ONLY();
            return S_OK;
        };
        table.NotifyParentWindowPositionChanged = [](Interface*) -> HRESULT {
            LOOP_ONLY();
            return S_OK;
        };
        table.MoveFocus = [](Interface*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
            LOOP_ONLY();
            return S_OK;
        };
        // Silences the view but frees nothing: the objects live on until their references are
        // gone. The note lets the broker see that the program closed its controller.
        table.Close = [](Interface* controller) -> HRESULT {
            LOOP_ONLY();
            self<Controller>(controller)->webview->closed = true;
            note("Close");
            return S_OK;
        };
        table.get_CoreWebView2 = [](Interface* controller, ICoreWebView2** out) -> HRESULT {
            LOOP_ONLY();
            WebView* view = self<Controller>(controller)->webview;
            // By COM's rule a returned interface carries a reference for the caller, who releases
            // it. Repeated calls return the same view.
            add_ref<WebView>(view);
            *out = view->base();
            return S_OK;
        };
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2ControllerVtbl*>(&vtable);
}

struct Environment : ICoreWebView2Environment {
    using Interface = ICoreWebView2Environment;
    std::atomic<ULONG> references{1};
    static bool offers(REFIID iid) { return IsEqualIID(iid, __uuidof(ICoreWebView2Environment)); }
    Environment();
};

Environment::Environment() {
    static const ICoreWebView2EnvironmentVtbl vtable = [] {
        auto table = base_vtable<Environment, ICoreWebView2EnvironmentVtbl, kEnvironment>();
        table.CreateCoreWebView2Controller =
            [](Interface*, HWND,
               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
            LOOP_ONLY();
            // The handler is the only way the new controller reaches the program, so a call
            // without one is refused before the broker is asked.
            if (handler == nullptr)
                return E_POINTER;
            using Handler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
            ask({{"op", "create"}},
                complete<Handler>(handler, [](Handler* done, const json& answer) {
                    // On failure the program gets the broker's code and a null controller, and
                    // on_event keeps its earlier target.
                    if (FAILED(answer_code(answer))) {
                        done->lpVtbl->Invoke(done, answer_code(answer), nullptr);
                        return;
                    }
                    auto* controller = new Controller();
                    WebView* view = controller->webview;
                    // This reference belongs to the callback below, which holds a plain pointer.
                    // Events can still come after the program has let go of its controller.
                    add_ref<WebView>(view);
                    // Set before the program's handler runs, so that a load started there finds
                    // its events delivered. Creating another controller points the slot at the new
                    // view, and the earlier one gets no more events.
                    broker().on_event = [view](const json& event) { view->on_event(event); };
                    done->lpVtbl->Invoke(done, S_OK, controller);
                    // Drops the creator's reference. A handler that wants to keep the controller
                    // must have called AddRef during Invoke.
                    release<Controller>(controller);
                }));
            return S_OK;
        };
        // Only builds the object. It reaches Chromium if a request handler sets it on its args,
        // and on_event then sends its status, headers and body.
        table.CreateWebResourceResponse = [](Interface*, IStream* content, int status,
                                             LPCWSTR reason, LPCWSTR headers,
                                             ICoreWebView2WebResourceResponse** out) -> HRESULT {
            LOOP_ONLY();
            *out = new Response(content, status, narrow(reason), narrow(headers));
            return S_OK;
        };
        // The same fixed string as GetAvailableCoreWebView2BrowserVersionString gives; change both
        // together, so that the program sees one version.
        table.get_BrowserVersionString = [](Interface*, LPWSTR* out) -> HRESULT {
            *out = copy_out("156.0.0.0");
            return S_OK;
        };
        return table;
    }();
    lpVtbl = const_cast<ICoreWebView2EnvironmentVtbl*>(&vtable);
}

}  // namespace

// Gives the shared support code the same thread rule that LOOP_ONLY applies here.
bool test_engine::call_allowed_here() {
    return on_loop();
}

// Reports the call by interface name and table slot, so that the broker's side can see which
// method the program used. It goes through note, which takes no id, and so can be called from any
// thread; before the connection exists the send fails and nothing is reported.
void test_engine::unexpected_call(int kind, std::size_t slot) {
    note("unexpected", {{"interface", kind_name(kind)}, {"slot", slot}});
}

// ---- the loader's entry points -----------------------------------------------------------------

extern "C" {

// Connects first and checks the thread second, because connect_broker is what sets the loop
// thread: the first caller always passes, a later one from another thread is refused. The folders
// and options are ignored.
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr)
        return E_POINTER;
    if (const HRESULT connected = connect_broker(); FAILED(connected))
        return connected;
    if (!on_loop())
        return RPC_E_WRONG_THREAD;
    // Keeps the handler alive until the "hello" is answered. The Release at the end of the
    // completion balances it.
    handler->lpVtbl->AddRef(handler);
    // The completion comes through the loop, once the broker has answered.
    ask({{"op", "hello"}}, [handler](const json&) {
        // The program borrows the environment during Invoke and must AddRef it to keep it; the
        // release below drops the creator's reference.
        auto* environment = new Environment();
        handler->lpVtbl->Invoke(handler, S_OK, environment);
        release<Environment>(environment);
        handler->lpVtbl->Release(handler);
    });
    return S_OK;
}

// Runs the same steps with no folders or options, so the thread and connection rules are the same.
HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

// Answers without contacting the broker, so it works before an environment exists and from any
// thread. The caller owns the returned string.
HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (version == nullptr)
        return E_POINTER;
    *version = copy_out("156.0.0.0");
    return S_OK;
}

HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR folder, ICoreWebView2EnvironmentOptions*, LPWSTR* version) {
    return GetAvailableCoreWebView2BrowserVersionString(folder, version);
}

HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR first, PCWSTR second, int* result) {
    if (first == nullptr || second == nullptr || result == nullptr)
        return E_POINTER;
    *result = wcscmp(first, second) < 0 ? -1 : (wcscmp(first, second) > 0 ? 1 : 0);
    return S_OK;
}

}  // extern "C"
