// The webview plugin: the application's web views, where they sit in their windows, and the
// developer-tools toggle. A command names its web view by the `label` argument, or means the
// caller's own web view.
#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/geometry_json.hpp"
#include "plugins/core/target_label.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {
namespace {

// The handlers are registered in the constructor but use `backend_`, which is null until
// `initialize` has run. No command may therefore be dispatched before that.
class WebviewPlugin final : public CommandPlugin {
public:
    WebviewPlugin() : CommandPlugin("webview", kWebviewCommands) {
        on("get_all_webviews", [this](const Invocation&) -> Result<nlohmann::json> {
            auto webviews = backend_->webviews();
            if (!webviews)
                return webviews.error();
            // Starts as an explicit array so that an application without web views answers [] and
            // not null.
            nlohmann::json list = nlohmann::json::array();
            for (const auto& webview : *webviews) {
                // The nested braces build one object per web view, with the label of the window
                // that holds it.
                list.push_back({{"label", webview.label}, {"windowLabel", webview.window_label}});
            }
            return list;
        });
        // Position and size each fetch the whole rectangle anew and return one half of it, so two
        // calls in a row may describe different moments if the web view moves between them.
        on("webview_position", [this](const Invocation& call) -> Result<nlohmann::json> {
            auto bounds = bounds_of(call);
            if (!bounds)
                return bounds.error();
            return position_json(bounds->position);
        });
        on("webview_size", [this](const Invocation& call) -> Result<nlohmann::json> {
            auto bounds = bounds_of(call);
            if (!bounds)
                return bounds.error();
            return size_json(bounds->size);
        });
        on("internal_toggle_devtools", [this](const Invocation& call) {
            // The toggle runs only with a label that the lookup has confirmed; a failed lookup
            // becomes the reply.
            return target_webview(call, *backend_).and_then([this](const std::string& label) {
                return null_or_error(backend_->toggle_devtools(label));
            });
        });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        // Borrowed, not owned: the platform must outlive every later command.
        backend_ = &platform.webview_backend();
        return ok_status();
    }

private:
    // Chains lookup and query, so the error may come from the argument, the list of web views or
    // the bounds query itself.
    Result<PhysicalRect> bounds_of(const Invocation& call) const {
        return target_webview(call, *backend_).and_then([this](const std::string& label) {
            return backend_->webview_bounds(label);
        });
    }

    WebviewBackend* backend_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> webview_plugin() {
    return std::make_unique<WebviewPlugin>();
}

}  // namespace runtime::plugins
