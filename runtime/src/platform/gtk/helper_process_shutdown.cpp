#include "platform/gtk/helper_process_shutdown.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace runtime::gtk {

namespace {
// The network process keeps the profile (cookies, localStorage, caches) and writes it out when its
// connection to this process closes. Web processes keep nothing of the profile: once the close
// has let the page's writes reach the network process (storage_settle.hpp) they need no wait, and
// they linger for a second or two after the context goes (measured, WebKitGTK 2.50). A program
// the opener started (a browser, a mail client) may be a child too and is never waited for.
bool storage_helper(long pid) {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && program.filename() == "WebKitNetworkProcess";
}
}  // namespace

int storage_helper_count() {
    // Each thread that started a process lists it in its own "children" file.
    int count = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream children(task.path() / "children");
        for (long pid = 0; children >> pid;) {
            if (storage_helper(pid)) ++count;
        }
    }
    return count;
}

void quit_when_storage_helpers_end(std::chrono::milliseconds limit) {
    struct Wait {
        std::chrono::steady_clock::time_point deadline;
    };
    auto* wait = new Wait{std::chrono::steady_clock::now() + limit};
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean {
            const auto* state = static_cast<Wait*>(data);
            if (storage_helper_count() > 0 && std::chrono::steady_clock::now() < state->deadline) {
                return G_SOURCE_CONTINUE;
            }
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        wait, [](gpointer data) { delete static_cast<Wait*>(data); });
}

}  // namespace runtime::gtk
