/*
 * Turns load failures, process ends and network changes into calls on the three functions of the
 * view. Nearly every path meets in showing_ and failed_uri_: show_failure sets them, retry opens
 * the address again and leaves them set, and page_shown clears showing_ once a page has really
 * loaded. Timers and address changes arrive as messages to a hidden window, so they run on the
 * same thread as the callers. After the browser process ends, browser_exited must run before
 * resume, because it leaves there the decision that resume acts on.
 */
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

    // Asks for the next change of the machine's addresses (a network came or went).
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
            // A Windows timer repeats until it is killed; this makes each one fire once per start.
            KillTimer(hwnd, wparam);
            if (wparam == kRetryTimer)
                owner->retry();
            else if (wparam == kUnresponsiveTimer)
                owner->unresponsive_wait_over();
            return 0;
        }
        if (message == kNetworkChanged) {
            // Armed before the retry, so that a change during the retry is reported too.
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

bool is_web_address(const std::string& url) {
    const auto parsed = parse_url(url);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}

PageRecovery::PageRecovery(std::string product, std::string icon_png, RecoveryView view)
    : product_(std::move(product)),
      icon_png_(std::move(icon_png)),
      view_(std::move(view)),
      native_(std::make_unique<Native>(this)) {}

PageRecovery::~PageRecovery() = default;

void PageRecovery::describe_program(std::string product, std::string icon_png) {
    product_ = std::move(product);
    icon_png_ = std::move(icon_png);
}

std::string PageRecovery::page_the_user_was_on() const {
    // While a retry is loading, showing_ is still set, so the address being retried wins over the
    // last page that loaded.
    return showing_ ? failed_uri_ : committed_uri_;
}

void PageRecovery::show_failure(FailureReason reason, const std::string& url) {
    // A reason that does not retry by itself starts no timer below, so one left from an earlier
    // failure must end here.
    native_->stop(kRetryTimer);
    showing_ = reason;
    failed_uri_ = url;
    view_.show_page(render_failure_page({product_, icon_png_, reason}));
    if (retries_by_itself(reason))
        native_->start(kRetryTimer, backoff_.next());
}

void PageRecovery::retry() {
    native_->stop(kRetryTimer);
    // The backoff is not reset here: if this load fails as well, show_failure takes the next,
    // longer delay, such as 4 seconds after 2.
    if (showing_)
        view_.open(failed_uri_);
}

void PageRecovery::page_shown(const std::string& url) {
    committed_uri_ = url;
    showing_.reset();
    native_->stop(kRetryTimer);
    backoff_.reset();
    page_answered();
}

void PageRecovery::load_failed(const std::string& url, LoadError error) {
    if (!is_web_address(url))
        return;
    // No reason means the failure calls for no page, and whatever the view shows stays.
    const auto reason = classify_load_failure(error, network_available());
    if (reason)
        show_failure(*reason, url);
}

void PageRecovery::render_exited() {
    native_->stop(kUnresponsiveTimer);
    // A copy, since show_failure assigns failed_uri_. It is empty before the first page, when
    // there is nothing to bring back and the end is not counted.
    const std::string target = page_the_user_was_on();
    if (target.empty())
        return;
    if (crashes_.should_reload(CrashLoopGuard::Clock::now())) {
        native_->stop(kRetryTimer);
        // With the failure page up, a reload would not bring back the address it stands for, so
        // that address is opened instead.
        if (showing_)
            view_.open(target);
        else
            view_.reload();
        return;
    }
    // The count starts afresh, so a later attempt gets its full number of reloads again.
    crashes_.reset();
    show_failure(FailureReason::Crashed, target);
}

void PageRecovery::render_unresponsive() {
    // Reported again while it stays so: the first report starts the one wait.
    if (unresponsive_)
        return;
    unresponsive_ = true;
    native_->start(kUnresponsiveTimer, kUnresponsiveWait);
}

void PageRecovery::page_answered() {
    unresponsive_ = false;
    native_->stop(kUnresponsiveTimer);
}

void PageRecovery::unresponsive_wait_over() {
    // Cleared first, so that the reloaded page can be reported as unresponsive in its turn.
    unresponsive_ = false;
    render_exited();
}

void PageRecovery::browser_exited() {
    native_->stop(kRetryTimer);
    native_->stop(kUnresponsiveTimer);
    unresponsive_ = false;
    // There is no engine to show anything yet, so the verdict is kept for resume.
    resume_with_failure_ = !crashes_.should_reload(CrashLoopGuard::Clock::now());
    if (resume_with_failure_)
        crashes_.reset();
}

void PageRecovery::resume(const std::string& fallback) {
    std::string target = page_the_user_was_on();
    if (target.empty())
        target = fallback;
    // The exchange clears the verdict, so it holds for one resume only.
    if (std::exchange(resume_with_failure_, false))
        show_failure(FailureReason::Crashed, target);
    else
        view_.open(target);
}

void PageRecovery::try_again() {
    crashes_.reset();
    retry();
}

void PageRecovery::network_changed() {
    // A failure that waits for the user is not retried just because the network changed.
    if (showing_ && retries_by_itself(*showing_))
        retry();
}

}  // namespace runtime::win32
