#include "runtime/opener.hpp"

#include "plugins/command_plugin.hpp"
#include "runtime/arguments.hpp"

namespace embedded {
extern const std::string_view opener_link_click_js;
}

namespace runtime::opener {
namespace {

// An optional text argument: absent or null gives nothing.
Result<std::optional<std::string>> optional_text(const Invocation& call, std::string_view key) {
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    if (args == nullptr || !args->is_object() || !args->contains(key) || (*args)[std::string(key)].is_null()) {
        return std::optional<std::string>{};
    }
    auto text = string_argument(call, key);
    if (!text) return text.error();
    return std::optional<std::string>(std::move(text).value());
}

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
        auto with = optional_text(call, "with");
        if (!with) return std::move(call.reply).reject(with.error().message);
        if (auto refusal = check_url(call.scope, *url, *with)) return std::move(call.reply).reject(*refusal);
        answer(call, launcher_->open(*url, *with));
    }

    void open_path(Invocation& call) {
        auto path = string_argument(call, "path");
        if (!path) return std::move(call.reply).reject(path.error().message);
        auto with = optional_text(call, "with");
        if (!with) return std::move(call.reply).reject(with.error().message);
        answer(call, launcher_->open(*path, *with));
    }

    void reveal(Invocation& call) {
        auto paths = argument(call, "paths");
        if (!paths) return std::move(call.reply).reject(paths.error().message);
        const nlohmann::json& list = paths->get();
        std::vector<std::string> items;
        if (list.is_array()) {
            for (const auto& item : list) {
                if (!item.is_string()) {
                    items.clear();
                    break;
                }
                items.push_back(item.get<std::string>());
            }
        }
        if (!list.is_array() || items.size() != list.size()) {
            return std::move(call.reply).reject(
                invalid_args("paths", call.command,
                             "invalid type: " + describe_json_value(list) + ", expected a sequence of paths"));
        }
        if (items.empty()) return std::move(call.reply).resolve(nullptr);
        answer(call, launcher_->reveal(items));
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
