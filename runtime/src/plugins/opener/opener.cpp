#include "runtime/opener.hpp"

#include <memory>

#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "runtime/arguments.hpp"

namespace embedded {
// `extern` is needed because a namespace-scope constant would otherwise be private to this source
// file and not refer to the definition elsewhere.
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
        on("open_url", [this](const Invocation& call) { return open_url(call); });
        on("open_path", [this](const Invocation& call) { return open_path(call); });
        on_later("reveal_item_in_dir", [this](const Invocation& call, plugins::LaterAnswer answer) {
            reveal(call, std::move(answer));
        });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        // A launcher passed to the constructor takes precedence; the platform's is borrowed only
        // when there was none.
        if (launcher_ == nullptr)
            launcher_ = &platform.launcher();
        return ok_status();
    }

    [[nodiscard]] std::vector<std::string_view> page_scripts() const override {
        if (!options_.open_links_on_click)
            return {};
        return {embedded::opener_link_click_js};
    }

    bool open_outside(std::string_view url, const acl::ResolvedScope& scope) override {
        // A value here is the refusal text, so "true" means refused. The caller gets false both
        // for a refusal and for a launcher that failed.
        if (check_url(scope, url, std::nullopt))
            return false;
        return static_cast<bool>(launcher_->open(url, std::nullopt));
    }

private:
    Result<nlohmann::json> open_url(const Invocation& call) {
        auto url = string_argument(call, "url");
        auto with = plugins::optional_string(call, "with");
        // Reports a bad argument before either result is dereferenced.
        if (const Error* failed = first_error(url, with))
            return *failed;
        // `*with` is itself optional: empty means that no program was named, and the scope check
        // treats that case separately.
        if (auto refusal = check_url(call.scope, *url, *with))
            return Error{*refusal};
        return plugins::null_or_error(launcher_->open(*url, *with));
    }

    Result<nlohmann::json> open_path(const Invocation& call) {
        auto path = string_argument(call, "path");
        auto with = plugins::optional_string(call, "with");
        if (const Error* failed = first_error(path, with))
            return *failed;
        return plugins::null_or_error(launcher_->open(*path, *with));
    }

    // The file manager may take its time: the answer comes when it has shown the items, or the
    // launcher gave up on it.
    void reveal(const Invocation& call, plugins::LaterAnswer answer) {
        auto items = plugins::strings_argument(call, "paths");
        if (!items) {
            std::move(answer).settle(items.error());
            return;
        }
        if (items->empty()) {
            std::move(answer).settle(nlohmann::json());
            return;
        }
        auto pending = std::make_shared<plugins::LaterAnswer>(std::move(answer));
        launcher_->reveal_later(std::move(*items), [pending](const Status& revealed) {
            std::move(*pending).settle(plugins::null_or_error(revealed));
        });
    }

    Options options_;
    std::unique_ptr<Launcher> own_launcher_;
    // Points to `own_launcher_` or to the platform's launcher, and is null between construction
    // and `initialize` when none was passed in.
    Launcher* launcher_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> init(Options options, std::unique_ptr<Launcher> launcher) {
    return std::make_unique<OpenerPlugin>(options, std::move(launcher));
}

}  // namespace runtime::opener
