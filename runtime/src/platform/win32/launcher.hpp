// Opening addresses and files on Windows: the shell's open verb for the default handler, a named
// program started directly (never through a command interpreter), and Explorer's selection for
// revealing items.
#pragma once

#include "runtime/platform.hpp"

namespace runtime::win32 {

class ShellLauncher final : public Launcher {
public:
    Status open(std::string_view target, const std::optional<std::string>& with) override;
    Status reveal(std::span<const std::string> paths) override;
};

// The command line that passes `argument` to `program` unchanged by the C runtime's parsing.
std::wstring quoted_command_line(std::wstring_view program, std::wstring_view argument);

}  // namespace runtime::win32
