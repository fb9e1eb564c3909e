#include "platform/win32/task_dialog.hpp"

#include "platform/win32/handles.hpp"

namespace runtime::win32 {

bool show_task_dialog(const TASKDIALOGCONFIG& config) {
    // Version 6 of the common controls has the task dialog; the executable's manifest binds it, and
    // a plain LoadLibrary follows that binding.
    using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const ModuleHandle controls(LoadLibraryW(L"comctl32.dll"));
    const auto task_dialog = !controls
                                 ? nullptr
                                 : reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
                                       GetProcAddress(controls.get(), "TaskDialogIndirect")));
    return task_dialog != nullptr && SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr));
}

}  // namespace runtime::win32
