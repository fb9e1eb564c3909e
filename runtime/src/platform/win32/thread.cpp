// The context thread on Windows: CreateThread with the stack size taken as a *reservation*, so
// the 8 MiB is address space and only the pages touched are committed.
#include "app/thread.hpp"

#include <windows.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/system_function.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::platform {

namespace {

DWORD WINAPI trampoline(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return 0;
}

// Names the thread for debuggers and crash reports where the system can (Windows 10 1607 on).
void describe_thread(HANDLE thread, const char* name) {
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description =
        win32::system_function<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
    if (set_description != nullptr)
        set_description(thread, win32::widen(name).c_str());
}

}  // namespace

Status run_thread_and_wait(const char* name, std::size_t stack_reserve,
                           const std::function<void()>& body) {
    HANDLE thread =
        CreateThread(nullptr, stack_reserve, trampoline, const_cast<std::function<void()>*>(&body),
                     STACK_SIZE_PARAM_IS_A_RESERVATION | CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        const DWORD error = GetLastError();
        return Error{win32::os_error_text(error), static_cast<long>(error)};
    }
    const win32::KernelHandle owner(thread);
    describe_thread(thread, name);
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    return ok_status();
}

}  // namespace runtime::platform
