// The application's menus: menus, submenus, items, check items, icon items and predefined items,
// held in the resource table and rendered by the platform from a snapshot (MenuView).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/core/resource_table.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

std::string_view kind_name(
    MenuKind kind);  // "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"
std::optional<MenuKind> parse_kind(std::string_view name);

class MenuNode final : public Resource {
public:
    MenuNode(MenuKind node_kind, std::uint64_t node_token)
        : menu_kind(node_kind), token(node_token) {}
    [[nodiscard]] std::string_view kind() const override { return kind_name(menu_kind); }

    [[nodiscard]] bool is_container() const {
        return menu_kind == MenuKind::Menu || menu_kind == MenuKind::Submenu;
    }
    // Whether `node` is this node or lies anywhere below it.
    [[nodiscard]] bool contains(const MenuNode* node) const;

    const MenuKind menu_kind;
    const std::uint64_t token;  // names the node to the platform
    std::string id;             // the page's name for the item; activations report it
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const RgbaImage> icon;
    MenuAction action = MenuAction::None;
    std::vector<std::shared_ptr<MenuNode>> items;
};

class MenuModel {
public:
    MenuModel(ResourceTable& resources, std::string app_name)
        : resources_(resources), app_name_(std::move(app_name)) {}

    // A new node of `kind` from its options (null or an object); its `items` are made or looked
    // up as `item` does. Nothing is added to the resource table here.
    Result<std::shared_ptr<MenuNode>> create(MenuKind kind, const nlohmann::json& options);
    // An item as pages name one: a resource id, [rid, kind], {rid, kind?}, or the options of a
    // new item whose kind is `kind`, or else follows from its keys (item: Predefined, items:
    // Submenu, checked: Check, icon: Icon, otherwise MenuItem).
    Result<std::shared_ptr<MenuNode>> item(const nlohmann::json& given);
    // A list of items (or one).
    Result<std::vector<std::shared_ptr<MenuNode>>> items(const nlohmann::json& list);
    // Puts `items` into `parent` at `position`; refuses items that cannot go there.
    static Status insert(MenuNode& parent, std::size_t position,
                         const std::vector<std::shared_ptr<MenuNode>>& items);

    // The node under `rid`, which must be of one of `kinds`.
    Result<std::shared_ptr<MenuNode>> node(ResourceId rid,
                                           std::initializer_list<MenuKind> kinds) const;
    // {rid, id, kind}; the node gets an id in the resource table if it has none there.
    nlohmann::json reference(const std::shared_ptr<MenuNode>& node);
    // The first item below `menu` (depth first) whose id is `id`.
    static std::shared_ptr<MenuNode> find(const MenuNode& menu, std::string_view id);

    // The application menu the platform offers by default: File, Edit, View, Window and Help.
    std::shared_ptr<MenuNode> default_menu();

    MenuView view(const MenuNode& menu) const;
    // The node an activation token names (its check flipped when it is a check item), if it
    // still exists.
    std::shared_ptr<MenuNode> activate(std::uint64_t token);

private:
    std::shared_ptr<MenuNode> make(MenuKind kind);
    std::shared_ptr<MenuNode> predefined(MenuAction action);

    ResourceTable& resources_;
    std::string app_name_;
    std::map<std::uint64_t, std::weak_ptr<MenuNode>> by_token_;
    std::uint64_t next_token_ = 1;
};

}  // namespace runtime::plugins
