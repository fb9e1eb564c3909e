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
#include "plugins/core/target_label.hpp"
#include "runtime/context.hpp"

namespace runtime::plugins {
namespace {

using Json = nlohmann::json;
using K = MenuKind;

// An initializer_list does not own its elements; at namespace scope their backing arrays last for
// the whole program, so handlers can use these lists at any later time.
constexpr std::initializer_list<MenuKind> kContainers = {K::Menu, K::Submenu};
// Menu is left out, so text and set_text refuse a top-level menu.
constexpr std::initializer_list<MenuKind> kTexted = {K::Submenu, K::MenuItem, K::Check, K::Icon,
                                                     K::Predefined};
// Predefined items can be renamed but not enabled or disabled through this plugin.
constexpr std::initializer_list<MenuKind> kEnableable = {K::Submenu, K::MenuItem, K::Check,
                                                         K::Icon};
constexpr std::initializer_list<MenuKind> kAccelerated = {K::MenuItem, K::Check, K::Icon};

class MenuPlugin final : public CommandPlugin {
public:
    explicit MenuPlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("menu", kMenuCommands), state_(std::move(state)) {}

    Status initialize(const AppContext& context, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        // The model is built here and not in the constructor because its application name comes
        // from the context: the configured product name, or the package name when none is set.
        model_ = std::make_unique<MenuModel>(
            state_->resources, context.config.product_name.value_or(context.package.name));
        backend_ = &platform.menu_backend();
        windows_ = &platform.window_backend();
        state_->events.attach(platform.webview_backend());
        // The callback keeps a bare `this`, so it must not run after the plugin is destroyed. A
        // token whose node no longer exists gives null, and then no event is sent.
        backend_->on_activate([this](std::uint64_t token) {
            if (auto node = model_->activate(token))
                state_->events.emit("menu", node->id);
        });
        // Registered last because the handlers dereference model_, backend_ and windows_, which
        // are null until the lines above.
        register_commands();
        return ok_status();
    }

private:
    void register_commands() {
        register_making();
        register_items();
        register_properties();
        register_showing();
        // set_as_help_menu_for_nsapp and set_as_windows_menu_for_nsapp belong to another desktop's
        // application menu; they answer that they are not available here.
    }

    // Making menus and items, kept in the resource table.
    void register_making() {
        on("new", [this](const Invocation& call) -> Result<Json> {
            auto kind_text = string_argument(call, "kind");
            if (!kind_text)
                return kind_text.error();
            const auto kind = parse_kind(*kind_text);
            if (!kind)
                return Error{"unknown menu item kind " + Json(*kind_text).dump()};
            const Json* options = optional_member(call, "options");
            return model_->create(*kind, options != nullptr ? *options : Json())
                .and_then([this](auto node) { return registered(std::move(node)); });
        });
        on("create_default",
           [this](const Invocation&) { return registered(model_->default_menu()); });
    }

    // What a menu holds: adding, removing and finding its items.
    void register_items() {
        on("append", [this](const Invocation& call) {
            return insert_at(call, [](const MenuNode& n) { return n.items.size(); });
        });
        on("prepend", [this](const Invocation& call) {
            return insert_at(call, [](const MenuNode&) { return std::size_t{0}; });
        });
        on("insert", [this](const Invocation& call) {
            return u32_argument(call, "position").and_then([&](std::uint32_t at) {
                return insert_at(call, [at](const MenuNode&) { return std::size_t{at}; });
            });
        });
        on("remove", [this](const Invocation& call) { return remove_item(call); });
        on("remove_at", [this](const Invocation& call) -> Result<Json> {
            auto menu = node_of(call, kContainers);
            auto position = u32_argument(call, "position");
            if (const Error* failed = first_error(menu, position))
                return *failed;
            auto& items = (*menu)->items;
            if (*position >= items.size())
                return Json();
            auto removed = items[*position];
            items.erase(items.begin() + *position);
            return changed(model_->reference(removed));
        });
        on("items", [this](const Invocation& call) -> Result<Json> {
            auto menu = node_of(call, kContainers);
            if (!menu)
                return menu.error();
            Json list = Json::array();
            for (const auto& item : (*menu)->items)
                list.push_back(model_->reference(item));
            return list;
        });
        on("get", [this](const Invocation& call) -> Result<Json> {
            auto menu = node_of(call, kContainers);
            auto id = string_argument(call, "id");
            if (const Error* failed = first_error(menu, id))
                return *failed;
            auto found = MenuModel::find(**menu, *id);
            return found ? model_->reference(found) : Json();
        });
    }

    // An item's text, state, shortcut and icon.
    void register_properties() {
        on("text", [this](const Invocation& call) {
            return node_of(call, kTexted).and_then([](const auto& node) -> Result<Json> {
                return node->text;
            });
        });
        on("set_text", [this](const Invocation& call) -> Result<Json> {
            auto node = node_of(call, kTexted);
            auto text = string_argument(call, "text");
            if (const Error* failed = first_error(node, text))
                return *failed;
            (*node)->text = std::move(text).value();
            return changed(nullptr);
        });
        on("is_enabled", [this](const Invocation& call) {
            return node_of(call, kEnableable).and_then([](const auto& node) -> Result<Json> {
                return node->enabled;
            });
        });
        on("set_enabled", [this](const Invocation& call) -> Result<Json> {
            auto node = node_of(call, kEnableable);
            auto enabled = bool_argument(call, "enabled");
            if (const Error* failed = first_error(node, enabled))
                return *failed;
            (*node)->enabled = *enabled;
            return changed(nullptr);
        });
        on("is_checked", [this](const Invocation& call) {
            return node_of(call, {K::Check}).and_then([](const auto& node) -> Result<Json> {
                return node->checked;
            });
        });
        on("set_checked", [this](const Invocation& call) -> Result<Json> {
            auto node = node_of(call, {K::Check});
            auto checked = bool_argument(call, "checked");
            if (const Error* failed = first_error(node, checked))
                return *failed;
            (*node)->checked = *checked;
            return changed(nullptr);
        });
        on("set_accelerator", [this](const Invocation& call) { return set_accelerator(call); });
        on("set_icon", [this](const Invocation& call) { return set_icon(call); });
    }

    // Showing a menu: as a popup, on a window, on every window.
    void register_showing() {
        on("popup", [this](const Invocation& call) -> Result<Json> {
            auto menu = node_of(call, kContainers);
            auto window = window_of(call);
            if (const Error* failed = first_error(menu, window))
                return *failed;
            return null_or_error(backend_->popup(model_->view(**menu), *window));
        });
        on("set_as_window_menu", [this](const Invocation& call) -> Result<Json> {
            auto menu = node_of(call, {K::Menu});
            auto window = window_of(call);
            if (const Error* failed = first_error(menu, window))
                return *failed;
            auto previous = attach(*window, *menu);
            if (!previous)
                return previous.error();
            return *previous ? model_->reference(*previous) : Json();
        });
        on("set_as_app_menu", [this](const Invocation& call) { return set_as_app_menu(call); });
    }

    // Takes `item` out of the menu; it stays in the resource table.
    Result<Json> remove_item(const Invocation& call) {
        auto menu = node_of(call, kContainers);
        auto given = argument(call, "item");
        if (const Error* failed = first_error(menu, given))
            return *failed;
        auto item = model_->item(given->get());
        if (!item)
            return item.error();
        auto& items = (*menu)->items;
        const auto found = std::find(items.begin(), items.end(), *item);
        if (found == items.end())
            return Error{"that item is not in this menu"};
        items.erase(found);
        return changed(nullptr);
    }

    // Sets or, with no `accelerator`, clears the item's shortcut.
    Result<Json> set_accelerator(const Invocation& call) {
        auto node = node_of(call, kAccelerated);
        auto text = optional_string(call, "accelerator");
        if (const Error* failed = first_error(node, text))
            return *failed;
        std::optional<Accelerator> accelerator;
        if (*text) {
            auto parsed = parse_accelerator(**text);
            if (!parsed)
                return parsed.error();
            accelerator = std::move(parsed).value();
        }
        (*node)->accelerator = std::move(accelerator);
        return changed(nullptr);
    }

    // Sets or, with no `icon`, clears the item's icon from an image resource.
    Result<Json> set_icon(const Invocation& call) {
        auto node = node_of(call, {K::Icon});
        if (!node)
            return node.error();
        std::shared_ptr<const RgbaImage> icon;
        if (const Json* value = optional_member(call, "icon")) {
            const auto rid = as_u32(*value);
            if (!rid)
                return wrong_type(call, "icon", *value, "an image resource id");
            auto image = state_->resources.get<ImageResource>(*rid, ImageResource::kKind);
            if (!image)
                return image.error();
            icon = (*image)->image();
        }
        (*node)->icon = std::move(icon);
        return changed(nullptr);
    }

    // On this system the application menu is the menu bar of every window: puts the menu on
    // each; answers the application menu there was.
    Result<Json> set_as_app_menu(const Invocation& call) {
        auto menu = node_of(call, {K::Menu});
        if (!menu)
            return menu.error();
        auto labels = windows_->window_labels();
        if (!labels)
            return labels.error();
        for (const auto& label : *labels) {
            if (auto attached = attach(label, *menu); !attached)
                return attached.error();
        }
        auto previous = std::exchange(app_menu_, *menu);
        return previous ? model_->reference(previous) : Json();
    }

    // The node named by `rid`, which must be of one of `kinds`; a `kind` argument, when given,
    // must name the node's kind.
    Result<std::shared_ptr<MenuNode>> node_of(const Invocation& call,
                                              std::initializer_list<MenuKind> kinds) const {
        auto rid = u32_argument(call, "rid");
        if (!rid)
            return rid.error();
        auto node = model_->node(*rid, kinds);
        auto kind = optional_string(call, "kind");
        if (const Error* failed = first_error(node, kind))
            return *failed;
        // The page's idea of the kind is checked as well as the allowed list: a rid passed as
        // "Check" that names an "Icon" node fails even in a command that takes both.
        if (*kind && **kind != (*node)->kind()) {
            return ResourceTable::wrong_kind(*rid, (*node)->kind(), **kind);
        }
        return node;
    }

    // The window the call names (`window`), or the caller's own.
    Result<std::string> window_of(const Invocation& call) const {
        return target_window(call, "window", *windows_);
    }

    // Keeps a new node in the resource table; answers its id and its menu id.
    Result<Json> registered(const std::shared_ptr<MenuNode>& node) {
        const ResourceId rid = state_->resources.add(node);
        return Json{{"rid", rid}, {"id", node->id}};
    }

    // Shared by append, prepend and insert. All items are resolved before the menu is touched, so
    // one bad entry in the list leaves the menu as it was.
    template <class Position>
    Result<Json> insert_at(const Invocation& call, Position position) {
        auto menu = node_of(call, kContainers);
        auto list = argument(call, "items");
        if (const Error* failed = first_error(menu, list))
            return *failed;
        auto items = model_->items(list->get());
        if (!items)
            return items.error();
        if (Status added = MenuModel::insert(**menu, position(**menu), *items); !added)
            return added.error();
        return changed(nullptr);
    }

    // Puts the menu on the window; answers the menu that was there.
    Result<std::shared_ptr<MenuNode>> attach(const std::string& window,
                                             const std::shared_ptr<MenuNode>& menu) {
        // The backend gets a pointer to this local snapshot, so it must take what it needs before
        // set_menu_bar returns.
        const MenuView view = model_->view(*menu);
        if (Status shown = backend_->set_menu_bar(window, &view); !shown)
            return shown.error();
        // Recorded only after the platform accepted the menu, so changed() does not push one that
        // was refused. Indexing creates a null slot for a window seen for the first time, and
        // exchange then returns that null.
        auto& slot = bars_[window];
        return std::exchange(slot, menu);
    }

    // After a change to the model: menu bars show it at once; popups take it when next shown.
    // Answers `answer`.
    Json changed(Json answer) {
        // Every bar is rebuilt without asking whether the edit touched it: the edited node may sit
        // deep inside a menu, and one menu may be on several windows.
        for (const auto& [window, menu] : bars_) {
            const MenuView view = model_->view(*menu);
            (void)backend_->set_menu_bar(window, &view);  // a window that has gone keeps no menu
        }
        return answer;
    }

    std::shared_ptr<CoreState> state_;
    std::unique_ptr<MenuModel> model_;
    // Not owned; the platform passed to initialize must outlive the plugin's use of it.
    MenuBackend* backend_ = nullptr;
    WindowBackend* windows_ = nullptr;
    // Shared ownership keeps a menu that is on display alive even after its rid is gone from the
    // resource table.
    std::map<std::string, std::shared_ptr<MenuNode>> bars_;  // window label → its menu bar
    std::shared_ptr<MenuNode> app_menu_;
};

}  // namespace

// MenuPlugin is local to this file, so other code obtains one here. It has no commands until
// initialize has run.
std::unique_ptr<Plugin> menu_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<MenuPlugin>(std::move(state));
}

}  // namespace runtime::plugins
