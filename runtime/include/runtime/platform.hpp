// The seam between the portable core and a platform backend (gtk/ or win32/). A backend supplies
// mechanics only: the event loop, windows and their web views, request interception for the local
// origin, script injection and messaging, folders and launching. Policy stays in the core.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/assets.hpp"
#include "runtime/config.hpp"
#include "runtime/context.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

struct Request;

// Opens addresses and files with the system's handlers. Tests put a recording one in its place.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens a URL or a path with its default handler, or with the program `with` when given
    // (started directly, never through a shell).
    virtual Status open(std::string_view target, const std::optional<std::string>& with) = 0;
    // Shows the items selected in the system's file manager.
    virtual Status reveal(std::span<const std::string> paths) = 0;
};

// The folders the platform knows for the current user (already joined with the identifier
// where the name says "app").
enum class Folder { AppData, AppLocalData, AppConfig, AppCache, AppLog, Home, Temp, Data, LocalData, Config, Cache };

// Everything a backend needs to create one window's web view.
struct WebviewSetup {
    std::string label;                          // the web view's label (the window's, here)
    std::string start_url;                      // resolved: external address or local-origin address
    std::optional<std::string> data_directory;  // nothing: the engine's own default
    std::string browser_args;                   // engine start-up arguments (where the engine has them)
    std::vector<std::string_view> page_scripts;  // main frame, before the page's own scripts
    std::string local_scheme;                   // the local origin, as the backend serves it
    std::string local_host;
    // Called for every invocation, with the sender filled in from the engine's knowledge.
    std::function<void(Request, Reply)> on_invoke;
    // Answers a request path on the local origin.
    std::function<AssetResponse(std::string_view path)> on_asset;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The local origin as this backend serves it (scheme and host).
    [[nodiscard]] virtual std::string local_scheme() const = 0;
    [[nodiscard]] virtual std::string local_host(std::string_view protocol) const = 0;

    [[nodiscard]] virtual std::optional<std::string> folder(Folder which) const = 0;
    virtual Launcher& launcher() = 0;

    // Creates a window and its web view from the entry. Only on the loop's thread.
    virtual Status create_window(const WindowEntry& entry, const WindowIcon& icon, WebviewSetup setup) = 0;

    // Runs the event loop; `on_ready` runs once when the loop is ready. Returns when the last
    // window has closed.
    virtual void run(std::function<void()> on_ready) = 0;
};

// Creates the backend the build picked: its event loop on the calling thread.
Result<std::unique_ptr<Platform>> create_platform(const AppContext& context);

}  // namespace runtime
