#include "platform/win32/launcher.hpp"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/handles.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

// One argument in the quoting the C runtime undoes: backslashes doubled before a quote.
void append_quoted(std::wstring& line, std::wstring_view argument) {
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            // Held back, since how many to write depends on the character after the run.
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash before a quote becomes three: two stand for the backslash and the
            // third escapes the quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// The system writes the target into the handler's registered command line as it is, inside the
// quotes the registration puts around it: a quote in an address would end that argument and hand
// the rest of the address to the handler as options of its own. An address never needs a bare
// quote (every URL form writes it %22) and a Windows path cannot hold one, so the handler gets
// it written %22.
std::wstring shell_target(std::wstring_view target) {
    std::wstring out;
    out.reserve(target.size());
    for (const wchar_t c : target) {
        if (c == L'"')
            out += L"%22";
        else
            out.push_back(c);
    }
    return out;
}

Error last_error(const std::string& what) {
    const DWORD code = GetLastError();
    return Error{what + ": " + os_error_text(code), static_cast<long>(code)};
}

}  // namespace

std::wstring quoted_command_line(std::wstring_view program, std::wstring_view argument) {
    std::wstring line;
    append_quoted(line, program);
    line.push_back(L' ');
    append_quoted(line, argument);
    return line;
}

Status ShellLauncher::open(std::string_view target, const std::optional<std::string>& with) {
    const std::wstring wide_target = widen(target);
    if (with) {
        const std::wstring program = widen(*with);
        std::wstring command_line = quoted_command_line(program, wide_target);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &process) == FALSE) {
            return last_error("failed to start " + *with);
        }
        const KernelHandle thread(process.hThread);
        const KernelHandle started(process.hProcess);
        return ok_status();
    }
    const std::wstring shell_file = shell_target(wide_target);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", shell_file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        return Error{"failed to open " + std::string(target) + " (shell error " +
                         std::to_string(result) + ")",
                     static_cast<long>(result)};
    return ok_status();
}

Status ShellLauncher::reveal(std::span<const std::string> paths) {
    for (const std::string& path : paths) {
        const ItemIdList item(ILCreateFromPathW(widen(path).c_str()));
        if (!item)
            return Error{"failed to reveal " + path + ": no such item"};
        // With no child items given, the list names the item itself, and its parent folder opens
        // with it selected. COM must already be initialized on this thread. Paths are handled in
        // turn, so a failure leaves the earlier ones revealed.
        const HRESULT result = SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
        if (FAILED(result))
            return Error{
                "failed to reveal " + path + ": " + os_error_text(static_cast<DWORD>(result)),
                result};
    }
    return ok_status();
}

}  // namespace runtime::win32
