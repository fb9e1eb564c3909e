#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/platform.hpp"

namespace runtime::gtk {

// Opens URLs and files with GIO's default handlers; a named program is started directly with the
// target as its one argument, never through a shell.
class GioLauncher final : public Launcher {
public:
    Status open(std::string_view target, const std::optional<std::string>& with) override;
    // org.freedesktop.FileManager1.ShowItems on the session bus; without a file manager there,
    // or when the bus or the file manager has not answered within five seconds, the folder of
    // each item opens instead. Waits for that outcome, no longer than the bound.
    Status reveal(std::span<const std::string> paths) override;
    // The same without waiting: see reveal_without_waiting.
    void reveal_later(std::vector<std::string> paths, std::function<void(Status)> done) override;
};

// Shows `paths` as GioLauncher::reveal does without waiting for the file manager: the call returns
// at once and `done` gets the outcome later on the calling thread's default main context, within
// the same bound.
void reveal_without_waiting(std::vector<std::string> paths, std::function<void(Status)> done);

}  // namespace runtime::gtk
