// The WebView2 binding. One view per window: the environment (profile folder, start-up arguments,
// target runtime version) and the controller in the window's client area are created through the
// loader beside the program; their completions arrive later through the message loop. Then the
// view gets its settings (zoom control and developer tools off), the bridge and page scripts
// (guarded to the top frame), the message channel, the local origin's request interception and
// the navigation guard, and, once the engine has confirmed every page script, its first
// navigation. Each event only moves text and names the sender from the engine's record; every
// decision (what is local, where a frame may go) is the origin rule's, and what a failed load,
// an ended process or a page that stopped answering leads to is the page recovery's.
#include "platform/win32/webview2_binding.hpp"

#include <shlwapi.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/recovery/win32/page_recovery.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/loop_call.hpp"
#include "platform/win32/page_delivery.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/top_frame_script.hpp"
#include "platform/win32/webview2_callback.hpp"
#include "platform/win32/webview2_environment_options.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/wide_text.hpp"
#include "runtime/acl.hpp"
#include "runtime/fatal.hpp"
#include "runtime/url.hpp"
#include "text/reason_phrase.hpp"

namespace embedded {
extern const std::string_view page_bridge_js;
extern const std::string_view webview2_relay_js;
}  // namespace embedded

namespace runtime::win32 {

namespace {

// The engine's start-up arguments when the window entry sets none.
constexpr const char* kDefaultBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// "<system text> (HRESULT 0x80070002)".
std::string hresult_text(HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = system_message(static_cast<DWORD>(result));
    if (text.empty())
        text = "unknown error";
    return text + " (HRESULT " + code + ")";
}

// A string the engine allocated, as UTF-8; the engine's copy is freed.
std::string take_text(LPWSTR text) {
    const CoTaskMemPtr<wchar_t> owned(text);
    return text != nullptr ? narrow(text) : std::string();
}

class Webview2View final : public EngineView {
public:
    Webview2View(HWND parent, std::string window_label, WebviewSetup setup,
                 std::string runtime_version, CreateEnvironmentFunction create)
        : parent_(parent),
          window_label_(std::move(window_label)),
          setup_(std::move(setup)),
          runtime_version_(std::move(runtime_version)),
          create_(create),
          recovery_(std::make_unique<PageRecovery>(
              window_label_, std::string(), setup_.local_scheme,
              RecoveryView{[this](const std::string& url) { navigate(url); },
                           [this] {
                               if (webview_)
                                   webview_->Reload();
                           },
                           [this](const std::string& html) { return show_own_page(html); }})) {
        // What the program itself answers: the local origin, in its http and https forms.
        local_.local_scheme = setup_.local_scheme;
        local_.local_host = setup_.local_host;
        local_.protocol_hosts = false;
        call_soon([] {});  // the loop's call window exists on this thread from now on
    }

    ~Webview2View() override {
        *alive_ = false;
        if (controller_)
            controller_->Close();
    }
    Webview2View(const Webview2View&) = delete;
    Webview2View& operator=(const Webview2View&) = delete;

    // Asks the loader for the environment; the rest follows from its completion.
    Status start() {
        ++generation_;
        const auto options =
            make_environment_options(widen(setup_.browser_args.value_or(kDefaultBrowserArgs)),
                                     ZEMTORA_WEBVIEW2_TARGET_VERSION);
        const std::wstring folder = setup_.data_directory ? widen(*setup_.data_directory) : L"";
        const HRESULT result =
            create_(nullptr, setup_.data_directory ? folder.c_str() : nullptr, options.get(),
                    guarded<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                        [this](HRESULT code, ICoreWebView2Environment* environment) {
                            return environment_created(code, environment);
                        })
                        .get());
        if (FAILED(result))
            return Error{failure_text("create its environment", result), result};
        return ok_status();
    }

    void set_bounds(int x, int y, int width, int height) override {
        bounds_ = RECT{x, y, x + width, y + height};
        if (controller_)
            controller_->put_Bounds(bounds_);
    }

    // Goes once the engine has confirmed every page script: a page started before that may run
    // without them (no bridge, no link-click script). The engine may refuse at once: for the
    // window's very first page nothing can be shown, and the program ends; any later one (the
    // recovery's own retries and reopenings among them) is a load that failed, which the recovery
    // hears once this call has returned.
    void navigate(std::string_view url) override {
        address_ = std::string(url);
        if (!webview_ || scripts_pending_ > 0)
            return;
        asked_ = parse_url(address_);
        const HRESULT result = webview_->Navigate(widen(address_).c_str());
        const bool first = !std::exchange(navigated_, true);
        if (SUCCEEDED(result))
            return;
        asked_.reset();
        if (first) {
            fatal("Failed to setup app: cannot open " + address_ + " in the web view of window `" +
                  window_label_ + "`: " + hresult_text(result));
        }
        later([this, target = address_] { recovery_->navigation_refused(target); });
    }

    // Events go to the document that last called, as its answers do.
    Status deliver_event(const std::string& message) override {
        if (!webview_)
            return Error{"the web view of window `" + window_label_ + "` has no page"};
        if (!caller_)
            return Error{"the page of web view `" + setup_.label + "` has not called yet"};
        const HRESULT result = run_delivery(*caller_, message, false);
        if (FAILED(result))
            return Error{"cannot run the event script: " + hresult_text(result), result};
        return ok_status();
    }

    void on_page_gone(std::function<void()> gone) override { page_gone_ = std::move(gone); }

    void on_window_requests(std::function<void(bool)> fullscreen,
                            std::function<void()> close) override {
        fullscreen_ = std::move(fullscreen);
        close_ = std::move(close);
    }

    void describe_program(std::string product, std::string icon_png) override {
        recovery_->describe_program(std::move(product), std::move(icon_png));
    }

    void when_ready(std::function<void()> ready) override {
        if (webview_)
            ready();
        else
            ready_ = std::move(ready);
    }

    void parent_moved() override {
        if (controller_)
            controller_->NotifyParentWindowPositionChanged();
    }

    void set_visible(bool visible) override {
        if (controller_)
            controller_->put_IsVisible(visible ? TRUE : FALSE);
    }

    void focus() override {
        if (controller_)
            controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        else
            focus_when_ready_ = true;
    }

private:
    // A handler that runs `function` only while this view lives and its engine instance is the
    // current one: completions and events of a closed or replaced instance find nothing.
    template <class Interface, class Function>
    ComPtr<Interface> guarded(Function function) {
        return callback<Interface>([this, alive = std::weak_ptr<bool>(alive_),
                                    generation = generation_, function](auto first, auto second) {
            const auto still = alive.lock();
            if (!still || !*still || generation != generation_)
                return S_OK;
            return function(first, second);
        });
    }

    [[nodiscard]] std::string failure_text(std::string_view step, HRESULT result) const {
        return "cannot create the web view of window `" + window_label_ +
               "`: the WebView2 runtime " + runtime_version_ + " failed to " + std::string(step) +
               ": " + hresult_text(result);
    }

    // The engine reported, through the loop, that it cannot go on: nothing can be shown.
    [[noreturn]] void creation_failed(std::string_view step, HRESULT result) const {
        fatal("Failed to setup app: " + failure_text(step, result));
    }

    HRESULT environment_created(HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr)
            creation_failed("create its environment", FAILED(result) ? result : E_POINTER);
        environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
        // The engine's browser process has let go of everything, the profile folder included:
        // only then may a new one start on it.
        exit_events_ = false;
        if (const auto level5 = environment_.query<ICoreWebView2Environment5>()) {
            EventRegistrationToken token{};
            exit_events_ = SUCCEEDED(level5->add_BrowserProcessExited(
                guarded<ICoreWebView2BrowserProcessExitedEventHandler>(
                    [this](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                        browser_process_exited();
                        return S_OK;
                    })
                    .get(),
                &token));
        }
        const HRESULT started = environment_->CreateCoreWebView2Controller(
            parent_, guarded<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                         [this](HRESULT code, ICoreWebView2Controller* controller) {
                             return controller_created(code, controller);
                         })
                         .get());
        if (FAILED(started))
            creation_failed("create its controller", started);
        return S_OK;
    }

    HRESULT controller_created(HRESULT result, ICoreWebView2Controller* controller) {
        if (FAILED(result) || controller == nullptr)
            creation_failed("create its controller", FAILED(result) ? result : E_POINTER);
        controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
        if (bounds_.right <= bounds_.left)
            GetClientRect(parent_, &bounds_);
        controller_->put_Bounds(bounds_);
        controller_->put_IsVisible(TRUE);
        if (const HRESULT got = controller_->get_CoreWebView2(webview_.put());
            FAILED(got) || !webview_) {
            creation_failed("create its web view", FAILED(got) ? got : E_POINTER);
        }
        address_ = address_.empty() ? setup_.start_url : address_;
        configure();  // navigates once the engine has confirmed the page scripts
        if (focus_when_ready_) {
            focus_when_ready_ = false;
            controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        if (ready_)
            std::exchange(ready_, nullptr)();
        return S_OK;
    }

    void configure() {
        ComPtr<ICoreWebView2Settings> settings;
        if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
            settings->put_IsZoomControlEnabled(FALSE);
            settings->put_AreDevToolsEnabled(FALSE);
        }

        // Each script is ready once its completion has come; the first navigation waits for all.
        scripts_pending_ = 2 + setup_.page_scripts.size();
        const auto add_script = [this](std::string_view script) {
            const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(
                widen(top_frame_only(script)).c_str(),
                guarded<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                    [this](HRESULT result, LPCWSTR) { return script_added(result); })
                    .get());
            if (FAILED(added))
                creation_failed("add its page scripts", added);
        };
        add_script(embedded::webview2_relay_js);
        add_script(embedded::page_bridge_js);
        for (const auto script : setup_.page_scripts)
            add_script(script);

        EventRegistrationToken token{};
        webview_->add_WebMessageReceived(
            guarded<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    on_web_message(args);
                    return S_OK;
                })
                .get(),
            &token);
        webview_->add_ContentLoading(
            guarded<ICoreWebView2ContentLoadingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                    // The failure page's document, or any other: its messages are not taken.
                    recovery_->content_loading();
                    top_document_settled();
                    if (page_gone_)
                        page_gone_();
                    return S_OK;
                })
                .get(),
            &token);
        webview_->add_ProcessFailed(
            guarded<ICoreWebView2ProcessFailedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    on_process_failed(args);
                    return S_OK;
                })
                .get(),
            &token);

        // The local origin in each form the origin rule calls local (http and https), and
        // nothing else: the engine matches a filter's '*' and '?' over the whole address, user
        // info included, so these take no address with user info or a port. Every kind of
        // request source where the interface level has it.
        const auto level22 = webview_.query<ICoreWebView2_22>();
        for (const std::string_view scheme : local_schemes()) {
            const std::wstring filter =
                widen(std::string(scheme) + "://" + setup_.local_host + "/*");
            if (level22) {
                level22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
            } else {
                webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                        COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
            }
        }
        webview_->add_WebResourceRequested(
            guarded<ICoreWebView2WebResourceRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    on_resource_request(args);
                    return S_OK;
                })
                .get(),
            &token);

        // Where the top frame and every sub-frame may go is the origin rule's call.
        webview_->add_NavigationStarting(
            guarded<ICoreWebView2NavigationStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    judge_navigation(args, true);
                    return S_OK;
                })
                .get(),
            &token);
        webview_->add_FrameNavigationStarting(
            guarded<ICoreWebView2NavigationStartingEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    judge_navigation(args, false);
                    return S_OK;
                })
                .get(),
            &token);
        webview_->add_NavigationCompleted(
            guarded<ICoreWebView2NavigationCompletedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                    navigation_completed(args);
                    return S_OK;
                })
                .get(),
            &token);
        // A new window (window.open, a middle click, a link's target) never opens: the engine
        // would open a bare window of its own on this profile, outside the program's windows.
        // Links the page may hand to the system's browser go through the opener's page script.
        webview_->add_NewWindowRequested(
            guarded<ICoreWebView2NewWindowRequestedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    args->put_Handled(TRUE);
                    return S_OK;
                })
                .get(),
            &token);
        webview_->add_ContainsFullScreenElementChanged(
            guarded<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                [this](ICoreWebView2* view, IUnknown*) {
                    BOOL contains = FALSE;
                    if (fullscreen_ && SUCCEEDED(view->get_ContainsFullScreenElement(&contains)))
                        fullscreen_(contains != FALSE);
                    return S_OK;
                })
                .get(),
            &token);
        webview_->add_WindowCloseRequested(
            guarded<ICoreWebView2WindowCloseRequestedEventHandler>([this](ICoreWebView2*,
                                                                          IUnknown*) {
                // As a user's close, once the engine has this callback back.
                if (close_)
                    later([this] { close_(); });
                return S_OK;
            }).get(),
            &token);
        // A certificate the engine does not trust ends the load, which the failure page then
        // stands for: never the engine's warning page with its way to go on.
        if (const auto level14 = webview_.query<ICoreWebView2_14>()) {
            level14->add_ServerCertificateErrorDetected(
                guarded<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                        refuse_certificate(args);
                        return S_OK;
                    })
                    .get(),
                &token);
        }
    }

    [[nodiscard]] std::vector<std::string_view> local_schemes() const {
        if (setup_.local_scheme == "http" || setup_.local_scheme == "https")
            return {"http", "https"};
        return {setup_.local_scheme};
    }

    HRESULT script_added(HRESULT result) {
        if (FAILED(result))
            creation_failed("add its page scripts", result);
        if (scripts_pending_ > 0 && --scripts_pending_ == 0) {
            if (std::exchange(recreated_, false))
                recovery_->resume(address_);
            else
                navigate(address_);
        }
        return S_OK;
    }

    // A navigation the origin rule refuses does not start: an address on the local host that the
    // program does not answer (a loopback listener would), or the local origin asked for by a
    // remote page (a link, a script, a redirect). The program's own navigation may open it.
    //
    // The top frame: the failure page's own document is let through; where else it may go (from
    // the failure page, or from a page of the web) is the page recovery's call.
    void judge_navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top) {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri))) {
            args->put_Cancel(TRUE);
            return;
        }
        const std::string target = take_text(uri);
        UINT64 id = 0;
        if (top)
            args->get_NavigationId(&id);
        if (top && recovery_->own_page_starting(id)) {
            asked_.reset();
            top_local_ = false;
            top_navigation_ = id;
            return;
        }
        LPWSTR source = nullptr;
        const std::string current =
            SUCCEEDED(webview_->get_Source(&source)) ? take_text(source) : std::string();
        BOOL redirected = FALSE;
        const bool is_redirect = SUCCEEDED(args->get_IsRedirected(&redirected)) && redirected;
        bool by_program = false;
        if (top && asked_ && !is_redirect) {
            const auto url = parse_url(target);
            by_program = url && url->text() == asked_->text();
        }
        if (top)
            asked_.reset();
        if (!local_.allows_navigation(current, target, by_program)) {
            args->put_Cancel(TRUE);
            return;
        }
        if (top && !recovery_->navigation_starting(target, id, is_redirect, by_program)) {
            args->put_Cancel(TRUE);
            return;
        }
        // The document to come is the one whose subresources the local origin answers for; the
        // page going away gets no more of them when it is not of the local origin.
        if (top) {
            top_local_ = local_.classify(target).kind == acl::OriginKind::Local;
            top_navigation_ = id;
        }
    }

    // The top document as the engine names it once it has replaced the one before, or once a
    // navigation has ended without replacing it.
    void top_document_settled() {
        LPWSTR source = nullptr;
        const std::string current =
            SUCCEEDED(webview_->get_Source(&source)) ? take_text(source) : std::string();
        top_local_ =
            !recovery_->own_document() && local_.classify(current).kind == acl::OriginKind::Local;
    }

    // Runs `function` once the current event has returned to the engine, while this view and
    // its engine instance live.
    void later(std::function<void()> function) {
        call_soon([this, alive = std::weak_ptr<bool>(alive_), generation = generation_,
                   function = std::move(function)] {
            const auto still = alive.lock();
            if (still && *still && generation == generation_)
                function();
        });
    }

    // The failure page in place of the page: a document of the engine's own (no address of the
    // web, no local origin), whose messages are not taken. True when its navigation was asked for.
    bool show_own_page(const std::string& html) {
        return webview_ && SUCCEEDED(webview_->NavigateToString(widen(html).c_str()));
    }

    void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        BOOL success = FALSE;
        if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) {
            recovery_->page_answered();
            return;
        }
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        if (success == FALSE)
            args->get_WebErrorStatus(&status);
        LPWSTR source = nullptr;
        const std::string page =
            SUCCEEDED(webview_->get_Source(&source)) ? take_text(source) : std::string();
        recovery_->navigation_completed(id, success != FALSE, status, page);
        // The end of a navigation that a later one replaced says nothing about the top document.
        if (id == top_navigation_)
            top_document_settled();
    }

    // Refuses the certificate the engine does not trust; the load of the top document it belongs
    // to has failed for that reason.
    void refuse_certificate(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
        LPWSTR uri = nullptr;
        if (SUCCEEDED(args->get_RequestUri(&uri)))
            recovery_->certificate_refused(take_text(uri));
    }

    // A message from the top document: its text as the engine hands it over, its sender the
    // address the engine has for the document (never anything the message says). Only the relay's
    // messages are taken: the answer needs the document's nonce to find its way back.
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        // The failure page gets no command (nor does the page it is replacing).
        if (recovery_->own_document())
            return;
        recovery_->page_answered();
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source)))
            return;
        const std::string page = take_text(source);
        LPWSTR message = nullptr;
        // The relay only ever posts text (the engine refuses to read anything else as text).
        if (FAILED(args->TryGetWebMessageAsString(&message)))
            return;
        const std::string text = take_text(message);
        const std::optional<Envelope> envelope = open_envelope(text);
        if (!envelope)
            return;
        Caller caller{page_origin(page), envelope->nonce};
        caller_ = caller;
        // The answer holds no engine object: it may be given, copied and dropped on any thread,
        // and reaches the web view only on the loop thread, while this view and engine live.
        auto deliver = [this, alive = std::weak_ptr<bool>(alive_), generation = generation_, caller,
                        ticket = envelope->ticket](const std::string& reply) {
            const auto still = alive.lock();
            if (!still || !*still || generation != generation_ || !webview_)
                return;
            hand_answer(caller, ticket, reply);
        };
        auto reply_to_page = [deliver, loop = loop_thread_](std::string reply) {
            if (GetCurrentThreadId() == loop)
                deliver(reply);
            else
                call_soon([deliver, reply = std::move(reply)] { deliver(reply); });
        };
        setup_.on_message(envelope->text, Sender{page, window_label_, setup_.label},
                          std::move(reply_to_page));
    }

    struct Caller {
        std::string origin;
        std::string nonce;
    };

    HRESULT run_delivery(const Caller& caller, std::string_view text, bool failed,
                         std::uint64_t ticket = 0) {
        return webview_->ExecuteScript(
            widen(delivery_script(caller.origin, caller.nonce, ticket, text, failed)).c_str(),
            callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) {
                return S_OK;
            }).get());
    }

    // Hands an answer to its call; when the engine refuses to carry it, the call still settles,
    // with the reason.
    void hand_answer(const Caller& caller, std::uint64_t ticket, std::string_view reply) {
        const HRESULT result = run_delivery(caller, reply, false, ticket);
        if (FAILED(result)) {
            run_delivery(caller, "cannot deliver the answer to the page: " + hresult_text(result),
                         true, ticket);
        }
    }

    // Every request the filters take is answered here, never left to go on to the network: the
    // local origin from the asset table, anything else (which the filters should not take) with
    // an error. A document of the local origin (the window's or a frame's, whose navigation the
    // origin rule has let through) is always answered; anything a document loads (an image, a
    // script, a fetch) only while the top document is of the local origin: a page of the web gets
    // nothing from it, whatever headers it sends or leaves out.
    void on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        LPWSTR uri = nullptr;
        const std::string address = SUCCEEDED(args->get_Request(request.put())) && request &&
                                            SUCCEEDED(request->get_Uri(&uri))
                                        ? take_text(uri)
                                        : std::string();
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
        if (FAILED(args->get_ResourceContext(&context)))
            context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
        const bool document = context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        AssetResponse answer;
        const auto url = parse_url(address);
        if (url && local_.classify(address).kind == acl::OriginKind::Local &&
            (document || top_local_)) {
            answer = setup_.on_asset(url->path);
        } else {
            answer.status = 403;
            answer.content_type = "text/plain";
            constexpr std::string_view refusal = "not served by this program";
            answer.body.assign(refusal.begin(), refusal.end());
        }
        const auto body = ComPtr<IStream>::adopt(
            SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(),
                              static_cast<UINT>(answer.body.size())));
        std::string headers = "Content-Type: " + answer.content_type;
        for (const auto& [name, value] : answer.headers)
            headers += "\r\n" + name + ": " + value;
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (!body) {
            answer.status = 500;
            headers = "Content-Type: text/plain";
        }
        if (SUCCEEDED(environment_->CreateWebResourceResponse(
                body.get(), answer.status, widen(text::reason_phrase(answer.status)).c_str(),
                widen(headers).c_str(), response.put()))) {
            args->put_Response(response.get());
        }
    }

    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind)))
            return;
        switch (kind) {
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                recovery_->render_exited();
                break;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                recovery_->render_unresponsive();
                break;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                // The whole engine is gone: once this callback has returned to the engine, its
                // controller is closed; a new one comes once the old has let go of the profile.
                later([this] { browser_process_failed(); });
                break;
            default:
                break;  // a frame's or a helper's process: the engine starts another itself
        }
    }

    void browser_process_failed() {
        if (controller_)
            controller_->Close();
        webview_.reset();
        controller_.reset();
        caller_.reset();
        top_local_ = false;
        if (page_gone_)
            page_gone_();
        recovery_->browser_exited();
        awaiting_exit_ = true;
        // A runtime too old to say when its browser process has gone: at once, as before.
        if (!exit_events_)
            browser_process_exited();
    }

    void browser_process_exited() {
        if (!std::exchange(awaiting_exit_, false))
            return;
        environment_.reset();
        recreated_ = true;
        if (const Status started = start(); !started)
            fatal("cannot recreate the web view of window `" + window_label_ +
                  "`: " + started.error().message);
    }

    HWND parent_;
    std::string window_label_;
    WebviewSetup setup_;
    std::string runtime_version_;
    CreateEnvironmentFunction create_;
    DWORD loop_thread_ = GetCurrentThreadId();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    unsigned generation_ = 0;          // the engine instance: one more after each recreation
    acl::OriginRule local_;            // what the program answers itself
    std::size_t scripts_pending_ = 0;  // page scripts the engine has not confirmed yet
    std::optional<Url> asked_;         // the navigation the program asked for, until it starts
    std::optional<Caller> caller_;     // the document that called last: events go there
    bool top_local_ = false;     // the top document (or the one on its way) is of the local origin
    UINT64 top_navigation_ = 0;  // the last top-level navigation that went ahead
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    RECT bounds_{};
    std::string address_;  // the last navigation asked for
    std::function<void()> page_gone_;
    std::function<void()> ready_;
    bool focus_when_ready_ = false;
    std::unique_ptr<PageRecovery> recovery_;
    std::function<void(bool)> fullscreen_;
    std::function<void()> close_;
    bool exit_events_ = false;    // the environment says when its browser process is gone
    bool awaiting_exit_ = false;  // a new engine instance waits for the old to be gone
    bool recreated_ = false;      // the current engine instance replaced one that ended
    bool navigated_ = false;      // the window's first navigation has been asked of the engine
};

}  // namespace

Result<std::unique_ptr<EngineView>> create_webview2_view(NativeWindow parent,
                                                         const WindowEntry& entry,
                                                         WebviewSetup setup,
                                                         const std::string& runtime_version) {
    auto create = load_webview2_loader();
    if (!create) {
        return Error{
            "cannot create the web view of window `" + entry.label + "`: " + create.error().message,
            create.error().native_code};
    }
    auto view =
        std::make_unique<Webview2View>(static_cast<HWND>(parent), entry.label, std::move(setup),
                                       runtime_version, create->create_environment);
    if (const Status started = view->start(); !started)
        return started.error();
    return std::unique_ptr<EngineView>(std::move(view));
}

}  // namespace runtime::win32
