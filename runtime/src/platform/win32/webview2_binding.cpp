// The WebView2 binding. One view per window: the environment (profile folder, start-up arguments,
// target runtime version) and the controller in the window's client area are created through the
// loader beside the program; their completions arrive later through the message loop. Then the
// view gets its settings (zoom control and developer tools off), the bridge and page scripts
// (guarded to the top frame), the message channel, the local origin's request interception, and
// its first navigation. Each event only moves text and names the sender from the engine's record.
#include "platform/win32/webview2_binding.hpp"

#include <shlwapi.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/win32/handles.hpp"
#include "platform/win32/loop_call.hpp"
#include "platform/win32/top_frame_script.hpp"
#include "platform/win32/webview2_callback.hpp"
#include "platform/win32/webview2_environment_options.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/wide_text.hpp"
#include "runtime/fatal.hpp"
#include "runtime/recovery.hpp"
#include "runtime/url.hpp"

namespace embedded {
extern const std::string_view page_bridge_js;
extern const std::string_view webview2_relay_js;
}  // namespace embedded

namespace runtime::win32 {

namespace {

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

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 404:
            return L"Not Found";
        case 500:
            return L"Internal Server Error";
        default:
            return L"";
    }
}

class Webview2View final : public EngineView {
public:
    Webview2View(HWND parent, std::string window_label, WebviewSetup setup,
                 std::string runtime_version, CreateEnvironmentFunction create)
        : parent_(parent),
          window_label_(std::move(window_label)),
          setup_(std::move(setup)),
          runtime_version_(std::move(runtime_version)),
          create_(create) {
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
            make_environment_options(widen(setup_.browser_args), ZEMTORA_WEBVIEW2_TARGET_VERSION);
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

    void navigate(std::string_view url) override {
        address_ = std::string(url);
        if (webview_)
            webview_->Navigate(widen(address_).c_str());
    }

    Status deliver_event(const std::string& message) override {
        if (!webview_)
            return Error{"the web view of window `" + window_label_ + "` has no page"};
        // The message is JSON text; as a JSON string it is also a valid script string literal.
        const std::string script =
            "document.dispatchEvent(new CustomEvent('__bridge:event', {detail: " +
            nlohmann::json(message).dump() + "}));";
        const HRESULT result = webview_->ExecuteScript(
            widen(script).c_str(),
            callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) {
                return S_OK;
            }).get());
        if (FAILED(result))
            return Error{"cannot run the event script: " + hresult_text(result), result};
        return ok_status();
    }

    void on_page_gone(std::function<void()> gone) override { page_gone_ = std::move(gone); }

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
        configure();
        navigate(address_.empty() ? setup_.start_url : address_);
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

        const auto add_script = [this](std::string_view script) {
            webview_->AddScriptToExecuteOnDocumentCreated(
                widen(top_frame_only(script)).c_str(),
                callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                    [](HRESULT, LPCWSTR) { return S_OK; })
                    .get());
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
                    ++document_;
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

        // The local origin only; every kind of request source where the interface level has it.
        const std::wstring filter = widen(setup_.local_scheme + "://" + setup_.local_host + "/*");
        if (const auto level22 = webview_.query<ICoreWebView2_22>()) {
            level22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
        } else {
            webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        }
        webview_->add_WebResourceRequested(
            guarded<ICoreWebView2WebResourceRequestedEventHandler>(
                [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    on_resource_request(args);
                    return S_OK;
                })
                .get(),
            &token);
    }

    // A message from the top document: its text as the engine hands it over, its sender the
    // address the engine has for the document (never anything the message says). The answer goes
    // back to this web view while the same document is there.
    void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source)))
            return;
        const std::string page = take_text(source);
        LPWSTR message = nullptr;
        // The relay only ever posts text; anything else reaches the core as text it refuses.
        const std::string text = SUCCEEDED(args->TryGetWebMessageAsString(&message))
                                     ? take_text(message)
                                     : std::string();
        auto post = [this, alive = std::weak_ptr<bool>(alive_), generation = generation_,
                     document = document_, target = webview_](const std::string& reply) {
            const auto still = alive.lock();
            if (!still || !*still || generation != generation_ || document != document_)
                return;
            target->PostWebMessageAsString(widen(reply).c_str());
        };
        // The web view is the loop thread's: an answer given on another thread goes there first.
        auto answer = [post, loop = loop_thread_](std::string reply) {
            if (GetCurrentThreadId() == loop)
                post(reply);
            else
                call_soon([post, reply = std::move(reply)] { post(reply); });
        };
        setup_.on_message(text, Sender{page, window_label_, setup_.label}, std::move(answer));
    }

    void on_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request)
            return;
        LPWSTR uri = nullptr;
        if (FAILED(request->get_Uri(&uri)))
            return;
        const auto address = parse_url(take_text(uri));
        // The filter's wildcard also takes other ports; those are not ours to answer.
        if (!address || address->scheme != setup_.local_scheme ||
            address->host != setup_.local_host || address->port) {
            return;
        }
        const AssetResponse answer = setup_.on_asset(address->path);
        const auto body = ComPtr<IStream>::adopt(
            SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(),
                              static_cast<UINT>(answer.body.size())));
        if (!body)
            return;
        std::string headers = "Content-Type: " + answer.content_type;
        for (const auto& [name, value] : answer.headers)
            headers += "\r\n" + name + ": " + value;
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (SUCCEEDED(environment_->CreateWebResourceResponse(
                body.get(), answer.status, reason_phrase(answer.status), widen(headers).c_str(),
                response.put()))) {
            args->put_Response(response.get());
        }
    }

    void on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (FAILED(args->get_ProcessFailedKind(&kind)))
            return;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
            // The page is gone with its process: it comes back by itself, until it has crashed
            // too often (the same limit as the Linux edition's).
            if (crashes_.should_reload(CrashLoopGuard::Clock::now()))
                webview_->Reload();
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
            // The whole engine is gone: a new environment and controller, once this callback
            // has returned to the engine.
            call_soon([this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
                const auto still = alive.lock();
                if (still && *still && generation == generation_)
                    recreate();
            });
        }
    }

    void recreate() {
        if (controller_)
            controller_->Close();
        webview_.reset();
        controller_.reset();
        environment_.reset();
        ++document_;
        if (page_gone_)
            page_gone_();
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
    unsigned generation_ = 0;  // the engine instance: one more after each recreation
    unsigned document_ = 0;    // the document: one more whenever the page is replaced
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    RECT bounds_{};
    std::string address_;  // the last navigation asked for
    std::function<void()> page_gone_;
    std::function<void()> ready_;
    bool focus_when_ready_ = false;
    CrashLoopGuard crashes_;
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
