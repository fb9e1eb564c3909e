#include "runtime/opener.hpp"

#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "runtime/arguments.hpp"

namespace embedded {
extern const std::string_view opener_link_click_js;
}

namespace runtime::opener {
namespace {

class OpenerPlugin final : public plugins::CommandPlugin {
public:
    OpenerPlugin(Options options, std::unique_ptr<Launcher> launcher)
        : CommandPlugin("opener", plugins::kOpenerCommands),
          options_(options),
          own_launcher_(std::move(launcher)),
          launcher_(own_launcher_.get()) {
        on("open_url", [this](Invocation& call) { open_url(call); });
        on("open_path", [this](Invocation& call) { open_path(call); });
        on("reveal_item_in_dir", [this](Invocation& call) { reveal(call); });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform, const nlohmann::json& /*settings*/) override {
        if (launcher_ == nullptr) launcher_ = &platform.launcher();
        return ok_status();
    }

    [[nodiscard]] std::vector<std::string_view> page_scripts() const override {
        if (!options_.open_links_on_click) return {};
        return {embedded::opener_link_click_js};
    }

private:
    static void answer(Invocation& call, const Status& status) {
        if (status) {
            std::move(call.reply).resolve(nullptr);
        } else {
            std::move(call.reply).reject(status.error().message);
        }
    }

    void open_url(Invocation& call) {
        auto url = string_argument(call, "url");
        if (!url) return std::move(call.reply).reject(url.error().message);
        auto with = plugins::optional_string(call, "with");
        if (!with) return std::move(call.reply).reject(with.error().message);
        if (auto refusal = check_url(call.scope, *url, *with)) return std::move(call.reply).reject(*refusal);
        answer(call, launcher_->open(*url, *with));
    }

    void open_path(Invocation& call) {
        auto path = string_argument(call, "path");
        if (!path) return std::move(call.reply).reject(path.error().message);
        auto with = plugins::optional_string(call, "with");
        if (!with) return std::move(call.reply).reject(with.error().message);
        answer(call, launcher_->open(*path, *with));
    }

    void reveal(Invocation& call) {
        auto items = plugins::strings_argument(call, "paths");
        if (!items) return std::move(call.reply).reject(items.error().message);
        if (items->empty()) return std::move(call.reply).resolve(nullptr);
        answer(call, launcher_->reveal(*items));
    }

    Options options_;
    std::unique_ptr<Launcher> own_launcher_;
    Launcher* launcher_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> init(Options options, std::unique_ptr<Launcher> launcher) {
    return std::make_unique<OpenerPlugin>(options, std::move(launcher));
}

}  // namespace runtime::opener
