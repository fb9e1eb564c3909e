// The program's engine: WebView2. Before any web view is created it checks that the runtime is
// available for this user, asking the loader (which honours the engine's overrides and channels)
// and, when the loader cannot tell, the runtime's registry keys; when it is not, the user sees the
// missing-runtime dialog and the window's creation fails. Linked on its own
// (runtime_webview2_engine) as the program's choice of make_engine().
#include <windows.h>

#include "platform/win32/engine.hpp"
#include "platform/win32/fixed_runtime.hpp"
#include "platform/win32/missing_runtime_dialog.hpp"
#include "platform/win32/webview2_binding.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/webview2_runtime.hpp"
#include "platform/win32/wide_text.hpp"

namespace runtime::win32 {

namespace {

// A fixed-version runtime named by the engine's own variable takes the place of the installed one.
std::optional<std::string> fixed_runtime() {
    const std::optional<std::string> folder = engine_runtime_folder_variable();
    if (!folder || folder->empty())
        return std::nullopt;
    const DWORD attributes =
        GetFileAttributesW(join_path(widen(*folder), L"msedgewebview2.exe").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    return "at " + *folder;
}

class Webview2Engine final : public Engine {
public:
    Result<std::unique_ptr<EngineView>> create_view(NativeWindow parent, const WindowEntry& entry,
                                                    WebviewSetup setup) override {
        auto version = fixed_runtime();
        if (!version) {
            auto loader = load_webview2_loader();
            if (!loader) {
                return Error{"cannot create the web view of window `" + entry.label +
                                 "`: " + loader.error().message,
                             loader.error().native_code};
            }
            // The loader's word is final when it has one: a runtime it cannot find is missing,
            // whatever the registry says.
            auto found = loader_runtime_version(*loader);
            version = found ? *found : installed_runtime_version();
        }
        if (!version) {
            show_missing_runtime_dialog();
            return Error{"cannot create the web view of window `" + entry.label +
                         "`: the WebView2 runtime is not installed for this user"};
        }
        return create_webview2_view(parent, entry, std::move(setup), *version);
    }
};

}  // namespace

std::unique_ptr<Engine> make_engine() {
    return std::make_unique<Webview2Engine>();
}

}  // namespace runtime::win32
