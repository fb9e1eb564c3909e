// The system's task dialog, looked up at run time.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace runtime::win32 {

// Shows `config` as a task dialog and returns true once it has been answered; false when the
// dialog cannot be shown (version 6 of the common controls, which has it, is not bound), so the
// caller can say the same in a message box.
bool show_task_dialog(const TASKDIALOGCONFIG& config);

}  // namespace runtime::win32
