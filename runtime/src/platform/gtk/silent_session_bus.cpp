#include "platform/gtk/silent_session_bus.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/own_environment.hpp"

namespace runtime::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVariable = "DBUS_SESSION_BUS_ADDRESS";
// A session bus answers the handshake in about a millisecond; this leaves room for a machine
// under heavy load.
constexpr auto kHandshakeBound = 2000ms;
// How long a handshake that was given up on may take to notice.
constexpr auto kGiveUpBound = 200ms;

// Where GIO would look for the session bus: the variable, else the usual place in the runtime
// folder. With neither, GIO fails at once and nothing can hang.
bool session_bus_named() {
    const char* address = g_getenv(kVariable);
    if (address != nullptr && *address != '\0')
        return true;
    const std::string bus = std::string(g_get_user_runtime_dir()) + "/bus";
    return g_file_test(bus.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

struct Handshake {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    GObjectPtr<GDBusConnection> bus;  // when it answered
    GObjectPtr<GCancellable> give_up = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
};

enum class Answer { connected, refused, silent };

// GIO's shared session bus connection, made on a thread of its own so that waiting for it has a
// bound. A silent bus's handshake is given up on; the thread ends when GIO notices.
Answer shake_hands() {
    auto handshake = std::make_shared<Handshake>();
    std::thread([handshake] {
        GError* raw = nullptr;
        auto made = GObjectPtr<GDBusConnection>::adopt(
            g_bus_get_sync(G_BUS_TYPE_SESSION, handshake->give_up.get(), &raw));
        const GErrorPtr ignored(raw);
        const std::lock_guard guard(handshake->lock);
        handshake->bus = std::move(made);
        handshake->done = true;
        handshake->ended.notify_all();
    }).detach();

    std::unique_lock guard(handshake->lock);
    const auto done = [&] { return handshake->done; };
    if (!handshake->ended.wait_for(guard, kHandshakeBound, done)) {
        g_cancellable_cancel(handshake->give_up.get());
        handshake->ended.wait_for(guard, kGiveUpBound, done);
        return Answer::silent;
    }
    return handshake->bus ? Answer::connected : Answer::refused;
}

// The variable as it was before a silent bus was put aside (nothing inside when it was unset).
std::optional<std::optional<std::string>>& set_aside() {
    static std::optional<std::optional<std::string>> address;
    return address;
}

}  // namespace

void stop_waiting_on_a_silent_session_bus() {
    if (!session_bus_named())
        return;
    if (shake_hands() != Answer::silent)
        return;  // it answered, or refused at once: nothing will wait on it
    // GIO reads the address from the variable each time it connects; this one it refuses at once.
    const char* named = g_getenv(kVariable);
    set_aside() = named != nullptr ? std::optional<std::string>(named) : std::nullopt;
    g_setenv(kVariable, kRefusedBusAddress, TRUE);
}

void stop_starting_a_session_bus_that_cannot_exist() {
    if (session_bus_named())
        return;
    if (const GCharPtr helper{g_find_program_in_path("dbus-launch")}; helper)
        return;  // a bus may be started on demand
    set_aside() = std::optional<std::string>();
    g_setenv(kVariable, kRefusedBusAddress, TRUE);
}

GObjectPtr<GAppLaunchContext> launch_context_for_programs() {
    const auto& address = set_aside();
    if (!address && !has_own_variables())
        return {};
    auto context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
    leave_own_variables_out(context.get());
    if (address && *address)
        g_app_launch_context_setenv(context.get(), kVariable, (*address)->c_str());
    else if (address)
        g_app_launch_context_unsetenv(context.get(), kVariable);
    return context;
}

}  // namespace runtime::gtk
