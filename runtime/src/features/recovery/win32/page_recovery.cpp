#include "features/recovery/win32/page_recovery.hpp"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netlistmgr.h>
// clang-format on

#include <utility>

#include "platform/win32/com_ptr.hpp"
#include "runtime/url.hpp"

namespace runtime::win32 {

namespace {

constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT_PTR kUnresponsiveTimer = 2;
constexpr UINT kNetworkChanged = WM_APP + 7;
constexpr const wchar_t* kClass = L"ZemtoraPageRecovery";

// What the system says about the network now; when it cannot say, the network is taken to be
// there (the failure page then says the service cannot be reached).
bool network_available() {
    ComPtr<INetworkListManager> networks;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL,
                                IID_INetworkListManager,
                                reinterpret_cast<void**>(networks.put()))) ||
        !networks) {
        return true;
    }
    VARIANT_BOOL connected = VARIANT_TRUE;
    if (FAILED(networks->IsConnected(&connected)))
        return true;
    // VARIANT_TRUE is -1, not 1, so the answer is compared with VARIANT_FALSE.
    return connected != VARIANT_FALSE;
}

// A failed load's status in the recovery's terms.
LoadError load_error(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return LoadError::Cancelled;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return LoadError::Certificate;
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return LoadError::NameNotResolved;
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return LoadError::NetworkUnreachable;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return LoadError::ConnectionRefused;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return LoadError::TimedOut;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
            return LoadError::ConnectionFailed;
        default:
            return LoadError::Other;
    }
}

// Two addresses the same once parsed (case of scheme and host, default port).
bool same_address(const std::string& a, const std::string& b) {
    const auto first = parse_url(a);
    const auto second = parse_url(b);
    return first && second && first->text() == second->text();
}

}  // namespace

// The timers live on a message-only window of the loop thread; a change of the machine's
// addresses is watched by the thread pool and posted to that window.
struct PageRecovery::Native {
    explicit Native(PageRecovery* owner) {
        // A window class name can be registered once per process, so the static makes later
        // instances reuse the first registration.
        static const ATOM registered = [] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = window_proc;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = kClass;
            return RegisterClassExW(&window_class);
        }();
        (void)registered;
        window = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (window == nullptr)
            return;
        // Messages sent while the window is being created find no owner yet, and window_proc gives
        // them the default handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // If the watch cannot be set up, wait stays null and only the timer and the user bring a
        // retry.
        if (changed != nullptr && arm() &&
            RegisterWaitForSingleObject(&wait, changed, on_changed, window, INFINITE,
                                        WT_EXECUTEDEFAULT) == FALSE) {
            wait = nullptr;
        }
    }
    ~Native() {
        // The pool's callback may be running: wait for it before its window goes.
        if (wait != nullptr)
            UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
        if (armed)
            CancelIPChangeNotify(&overlapped);
        if (changed != nullptr)
            CloseHandle(changed);
        if (window != nullptr)
            DestroyWindow(window);
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    // Asks for the next change of the machine's addresses (a network came or went). Wine 8.0
    // accepts the request and never completes it (an address added to a network namespace of its
    // own goes unnoticed), so under Wine only the timer and "Try again" retry.
    bool arm() {
        // One request reports one change, so it is made again after each. The system writes to
        // overlapped while the request is pending, which is why it is a member and not a local;
        // ERROR_IO_PENDING is the success result here.
        overlapped = OVERLAPPED{};
        overlapped.hEvent = changed;
        HANDLE unused = nullptr;
        armed = NotifyAddrChange(&unused, &overlapped) == ERROR_IO_PENDING;
        return armed;
    }

    void start(UINT_PTR timer, std::chrono::milliseconds delay) const {
        // Starting a timer that already runs replaces it, so each id has at most one wait. The
        // delay is in milliseconds: the 5 seconds of kUnresponsiveWait arrive as 5000.
        if (window != nullptr)
            SetTimer(window, timer, static_cast<UINT>(delay.count()), nullptr);
    }
    void stop(UINT_PTR timer) const {
        if (window != nullptr)
            KillTimer(window, timer);
    }

    // Runs on a pool thread, so it only posts: the recovery's members are touched by the loop
    // thread alone and need no lock.
    static void CALLBACK on_changed(void* target, BOOLEAN /*timed_out*/) {
        PostMessageW(static_cast<HWND>(target), kNetworkChanged, 0, 0);
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* owner = reinterpret_cast<PageRecovery*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (owner == nullptr)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        if (message == WM_TIMER) {
            KillTimer(hwnd, wparam);
            if (wparam == kRetryTimer)
                owner->timer_fired();
            else if (wparam == kUnresponsiveTimer)
                owner->wait_over();
            return 0;
        }
        if (message == kNetworkChanged) {
            owner->native_->arm();
            owner->network_changed();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    HWND window = nullptr;
    HANDLE changed = nullptr;
    HANDLE wait = nullptr;
    OVERLAPPED overlapped{};
    bool armed = false;
};

PageRecovery::PageRecovery(std::string product, std::string icon_png, std::string local_scheme,
                           RecoveryView view)
    : product_(std::move(product)),
      icon_png_(std::move(icon_png)),
      view_(std::move(view)),
      machine_(std::move(local_scheme)),
      native_(std::make_unique<Native>(this)) {}

PageRecovery::~PageRecovery() = default;

void PageRecovery::describe_program(std::string product, std::string icon_png) {
    product_ = std::move(product);
    icon_png_ = std::move(icon_png);
}

void PageRecovery::perform(const RecoveryAction& action) {
    if (action.timer != RecoveryAction::Timer::keep)
        native_->stop(kRetryTimer);
    if (action.wait != RecoveryAction::Timer::keep)
        native_->stop(kUnresponsiveTimer);
    switch (action.load) {
        case RecoveryAction::Load::none:
            break;
        case RecoveryAction::Load::failure_page:
            // Its navigation may start while the engine is still being asked for it.
            own_page_pending_ = true;
            if (!view_.show_page(render_failure_page({product_, icon_png_, action.reason})))
                own_page_pending_ = false;
            break;
        case RecoveryAction::Load::address:
            view_.open(action.uri);
            break;
        case RecoveryAction::Load::reload:
            view_.reload();
            break;
    }
    if (action.timer == RecoveryAction::Timer::start)
        native_->start(kRetryTimer, action.delay);
    if (action.wait == RecoveryAction::Timer::start)
        native_->start(kUnresponsiveTimer, PageRecoveryMachine::kUnresponsiveWait);
}

bool PageRecovery::own_page_starting(UINT64 id) {
    if (!std::exchange(own_page_pending_, false))
        return false;
    own_page_starting_ = true;
    navigation_ = id;
    loading_ = true;
    perform(machine_.on(RecoveryEvent::started("")));
    return true;
}

bool PageRecovery::navigation_starting(const std::string& target, UINT64 id, bool redirected,
                                       bool by_program) {
    // The failure page has nothing to follow but its "Try again", a reload, which the engine
    // starts as a navigation of its own: every navigation the failure page starts is that.
    const RecoveryAction answer =
        machine_.on(by_program ? RecoveryEvent::program_navigation(target)
                               : RecoveryEvent::decided(target, own_document(), redirected));
    perform(answer);
    if (answer.stop)
        return false;
    navigation_ = id;
    loading_ = true;
    if (!redirected) {
        started_ = target;
        certificate_refused_ = false;
        perform(machine_.on(RecoveryEvent::started(target)));
    }
    return true;
}

void PageRecovery::navigation_refused(const std::string& target) {
    // No navigation started for it: nothing is loading on its account, and the engine gives no
    // reason the recovery could tell apart.
    perform(machine_.on(RecoveryEvent::failed(target, LoadError::Other, network_available())));
}

void PageRecovery::certificate_refused(const std::string& request) {
    if (same_address(request, started_))
        certificate_refused_ = true;
}

void PageRecovery::content_loading() {
    own_document_ = std::exchange(own_page_starting_, false);
    if (own_document_)
        perform(machine_.on(RecoveryEvent::committed("")));
}

void PageRecovery::navigation_completed(UINT64 id, bool success,
                                        COREWEBVIEW2_WEB_ERROR_STATUS status,
                                        const std::string& source) {
    page_answered();
    // Only the last load that went ahead counts: a completion of one it replaced (or of one
    // before the failure page) says nothing about what the window shows.
    if (own_page_pending_ || own_document_ || id != navigation_)
        return;
    loading_ = false;
    if (success) {
        perform(machine_.on(RecoveryEvent::committed(source)));
        perform(machine_.on(RecoveryEvent::finished()));
        return;
    }
    const LoadError error = certificate_refused_ ? LoadError::Certificate : load_error(status);
    perform(machine_.on(
        RecoveryEvent::failed(started_.empty() ? source : started_, error, network_available())));
}

void PageRecovery::render_exited() {
    perform(machine_.on(RecoveryEvent::process_end(CrashLoopGuard::Clock::now(), false)));
}

void PageRecovery::render_unresponsive() {
    perform(machine_.on(RecoveryEvent::unresponsive()));
}

void PageRecovery::page_answered() {
    perform(machine_.on(RecoveryEvent::answered()));
}

void PageRecovery::wait_over() {
    perform(machine_.on(RecoveryEvent::wait_end(CrashLoopGuard::Clock::now())));
}

void PageRecovery::browser_exited() {
    own_page_pending_ = own_page_starting_ = own_document_ = false;
    loading_ = false;
    perform(machine_.on(RecoveryEvent::engine_end(CrashLoopGuard::Clock::now())));
}

void PageRecovery::resume(const std::string& fallback) {
    perform(machine_.on(RecoveryEvent::engine_restart(fallback)));
}

void PageRecovery::timer_fired() {
    perform(machine_.on(RecoveryEvent::timer()));
}

void PageRecovery::network_changed() {
    perform(machine_.on(RecoveryEvent::network(network_available(), loading_)));
}

}  // namespace runtime::win32
