// What a user of a program without a console sees of a fatal error: a task dialog with the
// product's name, one sentence saying which step failed and the system's text and code, before
// the process ends. The report on standard error is written as well.
#pragma once

#include <string_view>

namespace runtime::win32 {

// Installs the dialog as the fatal path's notice (see runtime/fatal.hpp).
void install_fatal_dialog();

// Blocks until the dialog is dismissed. The process's own windows are hidden first: no empty or
// frozen window stays behind it.
void show_fatal_dialog(std::string_view message);

// Records that the user has already been told why the program cannot go on (the missing-runtime
// dialog): the fatal error that follows shows no second dialog.
void note_user_told();

}  // namespace runtime::win32
