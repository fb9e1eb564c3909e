#pragma once

#include "runtime/platform.hpp"

namespace runtime::gtk {

// Opens URLs and files with GIO's default handlers; a named program is started directly with the
// target as its one argument, never through a shell.
class GioLauncher final : public Launcher {
public:
    Status open(std::string_view target, const std::optional<std::string>& with) override;
    // org.freedesktop.FileManager1.ShowItems on the session bus; without a file manager there,
    // the folder of each item opens instead.
    Status reveal(std::span<const std::string> paths) override;
};

}  // namespace runtime::gtk
