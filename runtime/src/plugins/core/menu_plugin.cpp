// The menu plugin: pages build menus in the resource table, show them as popups at the pointer,
// and put them on windows as menu bars. A window has no menu bar until a page asks for one.
// Activating an item emits the event "menu" with the item's id to every listener.
#include <algorithm>

#include "plugins/command_plugin.hpp"
#include "plugins/core/accelerator.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"
#include "plugins/core/image_resource.hpp"
#include "plugins/core/menu_model.hpp"
#include "runtime/context.hpp"

namespace runtime::plugins {
namespace {

using Json = nlohmann::json;
using K = MenuKind;

constexpr std::initializer_list<MenuKind> kContainers = {K::Menu, K::Submenu};
constexpr std::initializer_list<MenuKind> kTexted = {K::Submenu, K::MenuItem, K::Check, K::Icon, K::Predefined};
constexpr std::initializer_list<MenuKind> kEnableable = {K::Submenu, K::MenuItem, K::Check, K::Icon};
constexpr std::initializer_list<MenuKind> kAccelerated = {K::MenuItem, K::Check, K::Icon};

class MenuPlugin final : public CommandPlugin {
public:
    explicit MenuPlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("menu", kMenuCommands), state_(std::move(state)) {}

    Status initialize(const AppContext& context, Platform& platform, const nlohmann::json& /*settings*/) override {
        model_ = std::make_unique<MenuModel>(state_->resources, context.config.product_name.value_or(context.package.name));
        backend_ = &platform.menu_backend();
        windows_ = &platform.window_backend();
        state_->events.attach(platform.webview_backend());
        backend_->on_activate([this](std::uint64_t token) {
            if (auto node = model_->activate(token)) state_->events.emit("menu", node->id);
        });
        register_commands();
        return ok_status();
    }

private:
    void register_commands() {
        on("new", [this](Invocation& call) {
            auto kind_text = string_argument(call, "kind");
            if (!kind_text) return fail(call, kind_text.error());
            const auto kind = parse_kind(*kind_text);
            if (!kind) return fail(call, Error{"unknown menu item kind " + Json(*kind_text).dump()});
            const Json* options = optional_member(call, "options");
            auto node = model_->create(*kind, options != nullptr ? *options : Json());
            if (!node) return fail(call, node.error());
            respond_new(call, std::move(node).value());
        });
        on("create_default", [this](Invocation& call) { respond_new(call, model_->default_menu()); });

        on("append", [this](Invocation& call) { insert_at(call, [](const MenuNode& n) { return n.items.size(); }); });
        on("prepend", [this](Invocation& call) { insert_at(call, [](const MenuNode&) { return std::size_t{0}; }); });
        on("insert", [this](Invocation& call) {
            auto position = u32_argument(call, "position");
            if (!position) return fail(call, position.error());
            insert_at(call, [at = *position](const MenuNode&) { return std::size_t{at}; });
        });
        on("remove", [this](Invocation& call) {
            auto menu = node_of(call, kContainers);
            if (!menu) return fail(call, menu.error());
            auto given = argument(call, "item");
            if (!given) return fail(call, given.error());
            auto item = model_->item(given->get());
            if (!item) return fail(call, item.error());
            auto& items = (*menu)->items;
            const auto found = std::find(items.begin(), items.end(), *item);
            if (found == items.end()) return fail(call, Error{"that item is not in this menu"});
            items.erase(found);
            changed(call, nullptr);
        });
        on("remove_at", [this](Invocation& call) {
            auto menu = node_of(call, kContainers);
            if (!menu) return fail(call, menu.error());
            auto position = u32_argument(call, "position");
            if (!position) return fail(call, position.error());
            auto& items = (*menu)->items;
            if (*position >= items.size()) return std::move(call.reply).resolve(nullptr);
            auto removed = items[*position];
            items.erase(items.begin() + *position);
            changed(call, model_->reference(removed));
        });
        on("items", [this](Invocation& call) {
            auto menu = node_of(call, kContainers);
            if (!menu) return fail(call, menu.error());
            Json list = Json::array();
            for (const auto& item : (*menu)->items) list.push_back(model_->reference(item));
            std::move(call.reply).resolve(std::move(list));
        });
        on("get", [this](Invocation& call) {
            auto menu = node_of(call, kContainers);
            if (!menu) return fail(call, menu.error());
            auto id = string_argument(call, "id");
            if (!id) return fail(call, id.error());
            auto found = MenuModel::find(**menu, *id);
            std::move(call.reply).resolve(found ? model_->reference(found) : Json());
        });

        on("text", [this](Invocation& call) {
            auto node = node_of(call, kTexted);
            if (!node) return fail(call, node.error());
            std::move(call.reply).resolve((*node)->text);
        });
        on("set_text", [this](Invocation& call) {
            auto node = node_of(call, kTexted);
            if (!node) return fail(call, node.error());
            auto text = string_argument(call, "text");
            if (!text) return fail(call, text.error());
            (*node)->text = std::move(text).value();
            changed(call, nullptr);
        });
        on("is_enabled", [this](Invocation& call) {
            auto node = node_of(call, kEnableable);
            if (!node) return fail(call, node.error());
            std::move(call.reply).resolve((*node)->enabled);
        });
        on("set_enabled", [this](Invocation& call) {
            auto node = node_of(call, kEnableable);
            if (!node) return fail(call, node.error());
            auto enabled = bool_argument(call, "enabled");
            if (!enabled) return fail(call, enabled.error());
            (*node)->enabled = *enabled;
            changed(call, nullptr);
        });
        on("is_checked", [this](Invocation& call) {
            auto node = node_of(call, {K::Check});
            if (!node) return fail(call, node.error());
            std::move(call.reply).resolve((*node)->checked);
        });
        on("set_checked", [this](Invocation& call) {
            auto node = node_of(call, {K::Check});
            if (!node) return fail(call, node.error());
            auto checked = bool_argument(call, "checked");
            if (!checked) return fail(call, checked.error());
            (*node)->checked = *checked;
            changed(call, nullptr);
        });
        on("set_accelerator", [this](Invocation& call) {
            auto node = node_of(call, kAccelerated);
            if (!node) return fail(call, node.error());
            auto text = optional_string(call, "accelerator");
            if (!text) return fail(call, text.error());
            std::optional<Accelerator> accelerator;
            if (*text) {
                auto parsed = parse_accelerator(**text);
                if (!parsed) return fail(call, parsed.error());
                accelerator = std::move(parsed).value();
            }
            (*node)->accelerator = std::move(accelerator);
            changed(call, nullptr);
        });
        on("set_icon", [this](Invocation& call) {
            auto node = node_of(call, {K::Icon});
            if (!node) return fail(call, node.error());
            std::shared_ptr<const RgbaImage> icon;
            if (const Json* value = optional_member(call, "icon")) {
                const auto rid = as_u32(*value);
                if (!rid) return fail(call, wrong_type(call, "icon", *value, "an image resource id"));
                auto image = state_->resources.get<ImageResource>(*rid, ImageResource::kKind);
                if (!image) return fail(call, image.error());
                icon = (*image)->image();
            }
            (*node)->icon = std::move(icon);
            changed(call, nullptr);
        });

        on("popup", [this](Invocation& call) {
            auto menu = node_of(call, kContainers);
            if (!menu) return fail(call, menu.error());
            auto window = window_of(call);
            if (!window) return fail(call, window.error());
            if (Status shown = backend_->popup(model_->view(**menu), *window); !shown) return fail(call, shown.error());
            std::move(call.reply).resolve(nullptr);
        });
        on("set_as_window_menu", [this](Invocation& call) {
            auto menu = node_of(call, {K::Menu});
            if (!menu) return fail(call, menu.error());
            auto window = window_of(call);
            if (!window) return fail(call, window.error());
            auto previous = attach(*window, *menu);
            if (!previous) return fail(call, previous.error());
            std::move(call.reply).resolve(*previous ? model_->reference(*previous) : Json());
        });
        on("set_as_app_menu", [this](Invocation& call) {
            // On this system the application menu is the menu bar of every window.
            auto menu = node_of(call, {K::Menu});
            if (!menu) return fail(call, menu.error());
            auto labels = windows_->window_labels();
            if (!labels) return fail(call, labels.error());
            for (const auto& label : *labels) {
                if (auto attached = attach(label, *menu); !attached) return fail(call, attached.error());
            }
            auto previous = std::exchange(app_menu_, *menu);
            std::move(call.reply).resolve(previous ? model_->reference(previous) : Json());
        });
        // set_as_help_menu_for_nsapp and set_as_windows_menu_for_nsapp belong to another desktop's
        // application menu; they answer that they are not available here.
    }

    // The node named by `rid`, which must be of one of `kinds`; a `kind` argument, when given,
    // must name the node's kind.
    Result<std::shared_ptr<MenuNode>> node_of(const Invocation& call, std::initializer_list<MenuKind> kinds) const {
        auto rid = u32_argument(call, "rid");
        if (!rid) return rid.error();
        auto node = model_->node(*rid, kinds);
        if (!node) return node.error();
        auto kind = optional_string(call, "kind");
        if (!kind) return kind.error();
        if (*kind && **kind != (*node)->kind()) {
            return ResourceTable::wrong_kind(*rid, (*node)->kind(), **kind);
        }
        return node;
    }

    // The window the call names (`window`), or the caller's own.
    Result<std::string> window_of(const Invocation& call) const {
        auto label = optional_string(call, "window");
        if (!label) return label.error();
        const std::string window = label->value_or(call.sender.window_label);
        auto labels = windows_->window_labels();
        if (!labels) return labels.error();
        if (std::find(labels->begin(), labels->end(), window) == labels->end()) {
            return Error{"window " + Json(window).dump() + " not found"};
        }
        return window;
    }

    void respond_new(Invocation& call, std::shared_ptr<MenuNode> node) {
        const ResourceId rid = state_->resources.add(node);
        std::move(call.reply).resolve({{"rid", rid}, {"id", node->id}});
    }

    template <class Position>
    void insert_at(Invocation& call, Position position) {
        auto menu = node_of(call, kContainers);
        if (!menu) return fail(call, menu.error());
        auto list = argument(call, "items");
        if (!list) return fail(call, list.error());
        auto items = model_->items(list->get());
        if (!items) return fail(call, items.error());
        if (Status added = MenuModel::insert(**menu, position(**menu), *items); !added) return fail(call, added.error());
        changed(call, nullptr);
    }

    // Puts the menu on the window; answers the menu that was there.
    Result<std::shared_ptr<MenuNode>> attach(const std::string& window, const std::shared_ptr<MenuNode>& menu) {
        const MenuView view = model_->view(*menu);
        if (Status shown = backend_->set_menu_bar(window, &view); !shown) return shown.error();
        auto& slot = bars_[window];
        return std::exchange(slot, menu);
    }

    // After a change to the model: menu bars show it at once; popups take it when next shown.
    void changed(Invocation& call, Json answer) {
        for (const auto& [window, menu] : bars_) {
            const MenuView view = model_->view(*menu);
            (void)backend_->set_menu_bar(window, &view);  // a window that has gone keeps no menu
        }
        std::move(call.reply).resolve(std::move(answer));
    }

    std::shared_ptr<CoreState> state_;
    std::unique_ptr<MenuModel> model_;
    MenuBackend* backend_ = nullptr;
    WindowBackend* windows_ = nullptr;
    std::map<std::string, std::shared_ptr<MenuNode>> bars_;  // window label → its menu bar
    std::shared_ptr<MenuNode> app_menu_;
};

}  // namespace

std::unique_ptr<Plugin> menu_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<MenuPlugin>(std::move(state));
}

}  // namespace runtime::plugins
