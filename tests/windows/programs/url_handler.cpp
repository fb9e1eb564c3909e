// url_handler: a program the Wine checks register in a prefix as the handler of a URL scheme. It
// appends the command line it was started with, exactly as the system built it, and the arguments
// a C runtime program would parse from it, to handled.txt beside itself (one JSON line per start)
// and ends: the checks read what each start received.
#include <windows.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminator
    return out;
}

std::wstring log_path() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    path.resize(length);
    path.resize(path.find_last_of(L"\\/") + 1);
    return path + L"handled.txt";
}

}  // namespace

int main() {
    const wchar_t* command_line = GetCommandLineW();
    nlohmann::json arguments = nlohmann::json::array();
    int count = 0;
    if (wchar_t** parsed = CommandLineToArgvW(command_line, &count); parsed != nullptr) {
        for (int i = 1; i < count; ++i)
            arguments.push_back(utf8(parsed[i]));
        LocalFree(static_cast<HLOCAL>(parsed));
    }
    const std::string line =
        nlohmann::json{{"line", utf8(command_line)}, {"arguments", arguments}}.dump() + "\n";
    // Appends land whole even when two starts overlap.
    HANDLE file =
        CreateFileW(log_path().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE && written == line.size() ? 0 : 1;
}
