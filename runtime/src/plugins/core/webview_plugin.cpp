// The webview plugin: the application's web views, where they sit in their windows, and the
// developer-tools toggle. A command names its web view by the `label` argument, or means the
// caller's own web view.
#include <algorithm>

#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/geometry_json.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {
namespace {

class WebviewPlugin final : public CommandPlugin {
public:
    WebviewPlugin() : CommandPlugin("webview", kWebviewCommands) {
        on("get_all_webviews", [this](Invocation& call) {
            auto webviews = backend_->webviews();
            if (!webviews) return fail(call, webviews.error());
            nlohmann::json list = nlohmann::json::array();
            for (const auto& webview : *webviews) {
                list.push_back({{"label", webview.label}, {"windowLabel", webview.window_label}});
            }
            std::move(call.reply).resolve(std::move(list));
        });
        on("webview_position", [this](Invocation& call) {
            auto bounds = bounds_of(call);
            if (!bounds) return fail(call, bounds.error());
            std::move(call.reply).resolve(position_json(bounds->position));
        });
        on("webview_size", [this](Invocation& call) {
            auto bounds = bounds_of(call);
            if (!bounds) return fail(call, bounds.error());
            std::move(call.reply).resolve(size_json(bounds->size));
        });
        on("internal_toggle_devtools", [this](Invocation& call) {
            auto label = webview_of(call);
            if (!label) return fail(call, label.error());
            if (Status toggled = backend_->toggle_devtools(*label); !toggled) return fail(call, toggled.error());
            std::move(call.reply).resolve(nullptr);
        });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform, const nlohmann::json& /*settings*/) override {
        backend_ = &platform.webview_backend();
        return ok_status();
    }

private:
    Result<std::string> webview_of(const Invocation& call) const {
        auto label = target_label(call, call.sender.webview_label);
        if (!label) return label.error();
        auto webviews = backend_->webviews();
        if (!webviews) return webviews.error();
        if (std::none_of(webviews->begin(), webviews->end(), [&](const WebviewInfo& w) { return w.label == *label; })) {
            return Error{"webview " + nlohmann::json(*label).dump() + " not found"};
        }
        return label;
    }

    Result<PhysicalRect> bounds_of(const Invocation& call) const {
        auto label = webview_of(call);
        if (!label) return label.error();
        return backend_->webview_bounds(*label);
    }

    WebviewBackend* backend_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace runtime::plugins
