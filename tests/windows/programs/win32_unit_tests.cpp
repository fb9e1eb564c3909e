// Unit tests of the Win32 layer, run under Wine: the DPI-awareness order through its function
// table (and the real functions of the system it runs on), the icon's pixel order, the runtime
// detection's order, the scaling, the command-line quoting, the folders, the current directory and
// a file opened by its UTF-8 path, the context thread's stack, the engine's fixed-runtime variable
// and the path joining it uses. (Wine commits a thread's whole stack, so only the reservation can
// be seen here.) Prints one line per failure and "N passed, N failed".
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/thread.hpp"
#include "platform/win32/dpi_awareness.hpp"
#include "platform/win32/fixed_runtime.hpp"
#include "platform/win32/folders.hpp"
#include "platform/win32/launcher.hpp"
#include "platform/win32/webview2_runtime.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/window_geometry.hpp"
#include "platform/win32/window_icon.hpp"
#include "plugins/core/system_files.hpp"
#include "runtime/context.hpp"
#include "support/window_probe.hpp"

namespace {

using namespace runtime::win32;

// Every test function reports through these two counters. They have no lock, which holds because
// expect is called only on the main thread; the lambda run on the context thread writes to locals
// and leaves the checking to its caller.
int passed = 0;
int failed = 0;

// A failed check is counted and printed but does not end the test, so the lines after it still
// run. The message is built before the call even when the check passes, so callers must keep both
// the condition and the message valid when a result is empty.
void expect(bool condition, const std::string& what) {
    if (condition) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// A stand-in system: which functions exist, what SetProcessDpiAwarenessContext answers per
// context, and the calls made, in order.
struct FakeSystem {
    // The order of these members matters: the test cases fill them by position, as in {true, true,
    // true, {-4}, {}}.
    bool has_context = false;
    bool has_shcore = false;
    bool has_aware = false;
    // A context that is not listed is refused, so an empty list refuses them all.
    std::vector<std::intptr_t> accepted_contexts;
    std::vector<std::string> calls;

    // The lambdas capture this, so the FakeSystem must stay alive and in place while the table is
    // in use. A function whose flag is false is left unset in the table, which is how a system
    // without it is represented.
    DpiFunctions table() {
        DpiFunctions functions;
        if (has_context) {
            functions.set_process_dpi_awareness_context = [this](std::intptr_t context) {
                // Recorded before the answer is worked out, so refused attempts show up in the log
                // too.
                calls.push_back("context(" + std::to_string(context) + ")");
                for (const auto accepted : accepted_contexts) {
                    if (accepted == context)
                        return true;
                }
                return false;
            };
        }
        if (has_shcore) {
            functions.set_process_dpi_awareness = [this](int value) {
                calls.push_back("shcore(" + std::to_string(value) + ")");
            };
        }
        if (has_aware)
            functions.set_process_dpi_aware = [this] { calls.push_back("aware()"); };
        return functions;
    }
};

// Puts one space between calls and none at the ends. An empty log gives an empty string, which is
// what the case with no functions expects.
std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const auto& call : calls)
        text += (text.empty() ? "" : " ") + call;
    return text;
}

void dpi_awareness_order() {
    struct Case {
        const char* name;
        FakeSystem system;
        const char* expected;
    };
    // Each system lists the three flags, the accepted contexts and an empty call log. In the
    // second row only -3 is accepted: -4 is tried and refused, then -3 succeeds. In the third row
    // both are refused, and although the two older functions exist, neither may appear in the log.
    std::vector<Case> cases = {
        {"v2 accepted", {true, true, true, {-4}, {}}, "context(-4)"},
        {"v2 refused, v1 retried once", {true, true, true, {-3}, {}}, "context(-4) context(-3)"},
        {"both refused: no further fallback",
         {true, true, true, {}, {}},
         "context(-4) context(-3)"},
        {"no context function: shcore", {false, true, true, {}, {}}, "shcore(2)"},
        {"neither: SetProcessDPIAware", {false, false, true, {}, {}}, "aware()"},
        {"none: nothing", {false, false, false, {}, {}}, ""},
    };
    // The reference is not const because table() hands out lambdas that write into this case's own
    // call log.
    for (auto& c : cases) {
        apply_dpi_awareness(c.system.table());
        expect(joined(c.system.calls) == c.expected, std::string("dpi ") + c.name + ": got \"" +
                                                         joined(c.system.calls) + "\", want \"" +
                                                         c.expected + "\"");
    }

    // The real functions, as this system (Wine 8) offers them: all three are found by name, and
    // per-monitor v2 is refused (error 87), so the retry with per-monitor really runs. Wine
    // answers that one with "access denied" because its processes start per-monitor aware.
    DpiFunctions real = system_dpi_functions();
    expect(static_cast<bool>(real.set_process_dpi_awareness_context),
           "system offers SetProcessDpiAwarenessContext");
    expect(static_cast<bool>(real.set_process_dpi_awareness),
           "system offers SetProcessDpiAwareness");
    expect(static_cast<bool>(real.set_process_dpi_aware), "system offers SetProcessDPIAware");
    std::vector<std::string> calls;
    // Only the context function is filled in, wrapping the real one, so the older functions cannot
    // be reached from this table and the log holds context calls alone.
    DpiFunctions recorded;
    recorded.set_process_dpi_awareness_context = [&](std::intptr_t context) {
        const bool ok = real.set_process_dpi_awareness_context(context);
        calls.push_back("context(" + std::to_string(context) + ")=" + (ok ? "ok" : "refused"));
        return ok;
    };
    apply_dpi_awareness(recorded);
    // The size is tested first because the two index accesses depend on it. The second answer is
    // matched only up to the equals sign, so either result passes.
    expect(calls.size() == 2 && calls[0] == "context(-4)=refused" &&
               calls[1].starts_with("context(-3)="),
           "real DPI calls: " + joined(calls));
}

void icon_pixels() {
    // Four pixels of four bytes. The first and third byte of each swap places: 1, 2, 3, 4 becomes
    // 3, 2, 1, 4. The second pixel has alpha 0 and still keeps its colours, which shows that they
    // are not multiplied by alpha.
    const std::uint8_t rgba[] = {1, 2, 3, 4, 10, 20, 30, 0, 255, 0, 128, 200, 9, 8, 7, 255};
    const auto bgra = bgra_pixels({rgba, 2, 2});
    expect(bgra.ok() && *bgra == std::vector<std::uint8_t>{3, 2, 1, 4, 30, 20, 10, 0, 128, 0, 255,
                                                           200, 7, 8, 9, 255},
           "RGBA becomes BGRA with alpha kept");
    // 3 x 2 pixels would need 24 bytes, but the array holds 16.
    expect(!bgra_pixels({rgba, 3, 2}).ok(), "a raster of the wrong size is refused");
}

void runtime_detection_order() {
    struct Case {
        const char* name;
        // An empty optional means the view has no value, while an empty string means a value that
        // is present but blank. Detection has to pass over both.
        std::optional<std::string> hklm32, hklm64, hkcu;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing installed", {}, {}, {}, {}},
        {"per-user install", {}, {}, "120.0.2210.91", "120.0.2210.91"},
        {"32-bit view first", "119.0.1", "118.0.1", "117.0.1", "119.0.1"},
        {"64-bit view when the 32-bit one is empty", "", "118.0.1", {}, "118.0.1"},
        {"0.0.0.0 means not installed", "0.0.0.0", {}, "0.0.0.0", {}},
    };
    for (const auto& c : cases) {
        // The callback takes the place of the registry: it answers each view from the case's own
        // fields, so the result depends on the order of the queries and not on what is installed.
        const auto found = installed_runtime_version([&](RegistryView view) {
            switch (view) {
                case RegistryView::LocalMachine32:
                    return c.hklm32;
                case RegistryView::LocalMachine64:
                    return c.hklm64;
                case RegistryView::CurrentUser:
                    return c.hkcu;
            }
            // Follows a switch that handles the views used here. Its type must equal that of the
            // other returns, since the lambda's return type is deduced from them all.
            return std::optional<std::string>();
        });
        expect(found == c.expected, std::string("runtime detection: ") + c.name);
    }
}

// The expected values are logical size times DPI divided by 96, for example 900 * 120 / 96 = 1125.
// No case here leaves a fraction.
void scaling() {
    expect(physical_pixels(1280, 96) == 1280 && physical_pixels(800, 96) == 800,
           "100 % keeps logical sizes");
    expect(physical_pixels(1280, 144) == 1920 && physical_pixels(800, 144) == 1200,
           "150 %: 1920 x 1200");
    expect(physical_pixels(900, 144) == 1350 && physical_pixels(600, 144) == 900,
           "150 % minimum: 1350 x 900");
    expect(physical_pixels(900, 120) == 1125, "125 %");
}

void command_line_quoting() {
    expect(quoted_command_line(L"C:\\Program Files\\app.exe", L"https://example.com/?a=1&b=2") ==
               L"\"C:\\Program Files\\app.exe\" \"https://example.com/?a=1&b=2\"",
           "plain arguments are quoted");
    expect(quoted_command_line(L"p", L"say \"hi\"") == L"\"p\" \"say \\\"hi\\\"\"",
           "quotes are escaped");
    // Without the doubling, the backslash would escape the closing quote and the argument would
    // not end there.
    expect(quoted_command_line(L"p", L"C:\\dir\\") == L"\"p\" \"C:\\dir\\\\\"",
           "a trailing backslash is doubled");
    // Two backslashes and a quote become five backslashes and a quote: each of the two is doubled,
    // and one more escapes the quote.
    expect(quoted_command_line(L"p", L"a\\\\\"b") == L"\"p\" \"a\\\\\\\\\\\"b\"",
           "backslashes before a quote are doubled");
}

// The real folders depend on the user, so the checks compare them with one another instead of with
// fixed paths. Each result is tested before it is dereferenced.
void folders() {
    const std::string id = "com.zemtora.desktop";
    const auto local = known_folder(runtime::Folder::LocalData, id);
    const auto app_local = known_folder(runtime::Folder::AppLocalData, id);
    const auto app_data = known_folder(runtime::Folder::AppData, id);
    const auto roaming = known_folder(runtime::Folder::Data, id);
    const auto log = known_folder(runtime::Folder::AppLog, id);
    expect(local && app_local && *app_local == *local + "\\" + id,
           "app local data = LocalAppData\\identifier");
    expect(roaming && app_data && *app_data == *roaming + "\\" + id,
           "app data = RoamingAppData\\identifier");
    expect(app_local && log && *log == *app_local + "\\logs", "log folder = app local data\\logs");
    expect(local && roaming && *local != *roaming, "local and roaming folders differ");
}

// The current directory comes back as UTF-8, whatever the system's ANSI code page.
void current_directory_text() {
    std::wstring temp(MAX_PATH, L'\0');
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    // GetTempPathW returns a path that ends in a backslash, so the name is appended directly. The
    // two special characters take two and three bytes in UTF-8, the five bytes expected below.
    const std::wstring folder = temp + L"zemtora-cwd-\u00e9\u4e2d";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring before(MAX_PATH, L'\0');
    before.resize(GetCurrentDirectoryW(static_cast<DWORD>(before.size()), before.data()));
    const bool moved = SetCurrentDirectoryW(folder.c_str()) != FALSE;
    const auto text = runtime::platform::current_directory();
    // Moving back has to come before the removal, because Windows does not remove a folder that is
    // a process's current directory.
    SetCurrentDirectoryW(before.c_str());
    RemoveDirectoryW(folder.c_str());
    expect(moved && text && text->ends_with("\\zemtora-cwd-\xc3\xa9\xe4\xb8\xad"),
           "the current directory in UTF-8 (got " + (text ? *text : text.error().message) + ")");
}

// A file is opened by its UTF-8 path, whatever the system's ANSI code page.
void file_by_utf8_path() {
    std::wstring temp(MAX_PATH, L'\0');
    temp.resize(GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    const std::wstring path = temp + L"zemtora-file-\u00e9\u4e2d.bin";
    const HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool made = out != INVALID_HANDLE_VALUE && WriteFile(out, "pixels", 6, &written, nullptr);
    // The handle was opened with no sharing, so it must be closed before the file can be opened
    // again for reading.
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    std::FILE* file = runtime::platform::open_file_for_reading(runtime::win32::narrow(path));
    // Two bytes longer than the content, so extra data in the file would show up as a wrong count.
    char read[8] = {};
    const std::size_t count = file ? std::fread(read, 1, sizeof read, file) : 0;
    if (file)
        std::fclose(file);
    // Deleted only after fclose, since a file still open for reading could block the deletion.
    DeleteFileW(path.c_str());
    expect(made && file && std::string(read, count) == "pixels",
           "a file opened by its UTF-8 path (read " + std::string(read, count) + ")");
}

void context_thread_stack() {
    std::size_t reserved = 0;
    bool ran = false;
    const auto status = runtime::platform::run_thread_and_wait(
        runtime::kContextThreadName, runtime::kContextThreadStack, [&] {
            // Writing to the caller's locals by reference relies on run_thread_and_wait not
            // returning before the thread has ended.
            ran = true;
            reserved = current_thread_stack_reservation();
        });
    expect(status.ok() && ran, "the context thread starts and is waited for");
    expect(reserved == runtime::kContextThreadStack,
           "8 MiB of stack reserved (got " + std::to_string(reserved) + ")");
}

void fixed_runtime_variable() {
    runtime::BundleConfig bundle;
    bundle.fixed_runtime_path = "runtime\\x64";
    // The path is already set while these modes are tried, which shows that the mode alone
    // decides. They must come before the fixed-runtime mode, because nothing here clears the
    // variable once it is set.
    for (const auto mode :
         {runtime::WebviewInstallMode::Downloader, runtime::WebviewInstallMode::EmbedBootstrapper,
          runtime::WebviewInstallMode::OfflineInstaller, runtime::WebviewInstallMode::Skip}) {
        bundle.webview_install_mode = mode;
        expect(point_engine_at_fixed_runtime(bundle).ok() && !engine_runtime_folder_variable(),
               "no engine variable outside the fixed-runtime mode");
    }
    bundle.webview_install_mode = runtime::WebviewInstallMode::FixedRuntime;
    expect(point_engine_at_fixed_runtime(bundle).ok(),
           "fixed-runtime mode sets the engine variable");
    const auto folder = engine_runtime_folder_variable();
    // This ties the test to where its executable lies: it has to be started from a
    // tests\windows\programs folder.
    const std::string tail = "\\tests\\windows\\programs\\runtime\\x64";
    expect(folder && folder->size() > tail.size() && folder->ends_with(tail),
           "the variable is the executable's folder joined with the path: " +
               folder.value_or("(unset)"));
}

void path_joining() {
    const struct {
        const wchar_t* folder;
        const wchar_t* path;
        const wchar_t* joined;
    } cases[] = {
        {L"C:\\app\\", L"runtime\\x64", L"C:\\app\\runtime\\x64"},
        {L"C:\\app", L"runtime", L"C:\\app\\runtime"},
        {L"C:/app/", L"runtime", L"C:/app/runtime"},
        {L"C:", L"runtime", L"C:runtime"},
        {L"", L"runtime", L"runtime"},
        {L"C:\\app\\", L"\\engine", L"C:\\engine"},
        {L"\\\\host\\share\\app\\", L"\\engine", L"\\\\host\\share\\engine"},
        {L"\\\\host\\share\\app\\", L"runtime", L"\\\\host\\share\\app\\runtime"},
        {L"C:\\app\\", L"D:\\engine", L"D:\\engine"},
        {L"C:\\app\\", L"\\\\host\\share", L"\\\\host\\share"},
    };
    for (const auto& c : cases) {
        const std::wstring joined = join_path(c.folder, c.path);
        expect(joined == c.joined, "join_path(" + narrow(c.folder) + ", " + narrow(c.path) +
                                       ") is " + narrow(c.joined) + " (got " + narrow(joined) +
                                       ")");
    }
}

}  // namespace

int main() {
    dpi_awareness_order();
    icon_pixels();
    runtime_detection_order();
    scaling();
    command_line_quoting();
    folders();
    current_directory_text();
    file_by_utf8_path();
    context_thread_stack();
    fixed_runtime_variable();
    path_joining();
    std::printf("%d passed, %d failed\n", passed, failed);
    // Any failure gives exit code 1, so a caller can judge the run without reading the output.
    return failed == 0 ? 0 : 1;
}
