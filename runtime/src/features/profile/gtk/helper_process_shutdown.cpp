#include "features/profile/gtk/helper_process_shutdown.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gtk/handles.hpp"

namespace runtime::gtk {

namespace {
// The network process keeps the profile (cookies, localStorage, caches) and writes it out when its
// connection to this process closes. Web processes keep nothing of the profile: once the close
// has let the page's writes reach the network process (storage_settle.hpp) they need no wait, and
// they linger for a second or two after the context goes (measured, WebKitGTK 2.50). A program
// the opener started (a browser, a mail client) may be a child too and is never waited for.
bool storage_helper(long pid) {
    std::error_code error;
    const auto program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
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
            if (storage_helper(pid))
                ++count;
        }
    }
    return count;
}

void quit_when_storage_helpers_end(std::chrono::milliseconds limit) {
    run_every(std::chrono::milliseconds(20), [deadline = std::chrono::steady_clock::now() + limit] {
        if (storage_helper_count() > 0 && std::chrono::steady_clock::now() < deadline)
            return true;
        gtk_main_quit();
        return false;
    });
}

}  // namespace runtime::gtk
