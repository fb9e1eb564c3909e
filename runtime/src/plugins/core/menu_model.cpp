/*
 * Builds menu trees from the options pages send, changes and searches them, and flattens them into
 * the `MenuView` the platform shows. `create`, `items` and `item` call one another to build nested
 * menus, and `insert` guards the tree's shape. Nodes are shared pointers, and the model itself
 * keeps only weak ones, by token. A token travels out in the view and comes back through
 * `activate`, which finds the node again.
 */
#include "plugins/core/menu_model.hpp"

#include <algorithm>
#include <array>

#include "plugins/core/accelerator.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/image_resource.hpp"

namespace runtime::plugins {
namespace {

using Json = nlohmann::json;

// Searched in both directions, by `kind_name` and `parse_kind`, so a name written out for a kind
// is read back as the same kind.
constexpr std::array<std::pair<std::string_view, MenuKind>, 6> kKinds = {{
    {"Menu", MenuKind::Menu},
    {"Submenu", MenuKind::Submenu},
    {"MenuItem", MenuKind::MenuItem},
    {"Check", MenuKind::Check},
    {"Icon", MenuKind::Icon},
    {"Predefined", MenuKind::Predefined},
}};

// A predefined item's name in page options, what it does, its default label and its shortcut. An
// empty accelerator means it has none.
struct PredefinedItem {
    std::string_view name;
    MenuAction action;
    std::string_view text;
    std::string_view accelerator;
};

// The separator has to stay first, as `predefined_by_action` falls back to the front entry. The
// array size must match the list: a spare slot would be an entry with an empty name.
constexpr std::array<PredefinedItem, 18> kPredefined = {{
    {"Separator", MenuAction::Separator, "", ""},
    {"Copy", MenuAction::Copy, "&Copy", "Ctrl+C"},
    {"Cut", MenuAction::Cut, "Cu&t", "Ctrl+X"},
    {"Paste", MenuAction::Paste, "&Paste", "Ctrl+V"},
    {"SelectAll", MenuAction::SelectAll, "Select &All", "Ctrl+A"},
    {"Undo", MenuAction::Undo, "&Undo", "Ctrl+Z"},
    {"Redo", MenuAction::Redo, "&Redo", "Ctrl+Shift+Z"},
    {"Minimize", MenuAction::Minimize, "&Minimize", ""},
    {"Maximize", MenuAction::Maximize, "Ma&ximize", ""},
    {"Fullscreen", MenuAction::Fullscreen, "Toggle &Full Screen", "F11"},
    {"Hide", MenuAction::Hide, "Hide", ""},
    {"HideOthers", MenuAction::HideOthers, "Hide Others", ""},
    {"ShowAll", MenuAction::ShowAll, "Show All", ""},
    {"CloseWindow", MenuAction::CloseWindow, "C&lose Window", "Ctrl+W"},
    {"Quit", MenuAction::Quit, "&Quit", "Ctrl+Q"},
    {"About", MenuAction::About, "&About", ""},
    {"Services", MenuAction::Services, "Services", ""},
    {"BringAllToFront", MenuAction::BringAllToFront, "Bring All to Front", ""},
}};

// The pointer leads into the constant table, so it stays valid for the whole run. Null means the
// name is unknown; case matters.
const PredefinedItem* predefined_by_name(std::string_view name) {
    for (const auto& item : kPredefined) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

const PredefinedItem& predefined_by_action(MenuAction action) {
    for (const auto& item : kPredefined) {
        if (item.action == action)
            return item;
    }
    return kPredefined.front();
}

Error option_error(std::string_view key, const Json& value, std::string_view what) {
    return Error{"menu option `" + std::string(key) + "`: invalid type: " +
                 describe_json_value(value) + ", expected " + std::string(what)};
}

// A null value counts as absent, so `{"text": null}` leaves the default in place. The pointer
// leads into `options` and must not outlive it.
const Json* option(const Json& options, std::string_view key) {
    if (!options.is_object())
        return nullptr;
    const auto found = options.find(key);
    return found == options.end() || found->is_null() ? nullptr : &*found;
}

// `out` is written only when the option is present and a string. Callers pass a field that already
// holds its default, and an absent option leaves it standing.
Status read_string(const Json& options, std::string_view key, std::string& out) {
    if (const Json* value = option(options, key)) {
        if (!value->is_string())
            return option_error(key, *value, "a string");
        out = value->get<std::string>();
    }
    return ok_status();
}

// Same contract as `read_string`. Numbers and text are not converted: 1 or "true" is an error.
Status read_bool(const Json& options, std::string_view key, bool& out) {
    if (const Json* value = option(options, key)) {
        if (!value->is_boolean())
            return option_error(key, *value, "a boolean");
        out = value->get<bool>();
    }
    return ok_status();
}

}  // namespace

std::string_view kind_name(MenuKind kind) {
    for (const auto& [name, value] : kKinds) {
        if (value == kind)
            return name;
    }
    return "Menu";
}

// The match is exact, so "submenu" finds nothing where "Submenu" does.
std::optional<MenuKind> parse_kind(std::string_view name) {
    for (const auto& [text, value] : kKinds) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

// A node contains itself. `insert` relies on that to refuse a menu as its own child, and by
// refusing loops it keeps this recursion finite.
bool MenuNode::contains(const MenuNode* node) const {
    if (node == this)
        return true;
    return std::any_of(items.begin(), items.end(),
                       [node](const auto& item) { return item->contains(node); });
}

// Tokens count upwards and are not handed out again. The id starts as the token in decimal, such
// as "7", until options name another. The map holds a weak pointer, so the caller has to keep the
// node.
std::shared_ptr<MenuNode> MenuModel::make(MenuKind kind) {
    // Forget the tokens of nodes that are gone before adding one.
    std::erase_if(by_token_, [](const auto& entry) { return entry.second.expired(); });
    auto node = std::make_shared<MenuNode>(kind, next_token_++);
    node->id = std::to_string(node->token);
    by_token_.emplace(node->token, node);
    return node;
}

// Null options mean defaults throughout, though a predefined item still needs its `item`. On a
// failure partway the node is simply released, and its token entry is swept out by a later `make`.
Result<std::shared_ptr<MenuNode>> MenuModel::create(MenuKind kind, const Json& options) {
    if (!options.is_null() && !options.is_object()) {
        return Error{"menu options: invalid type: " + describe_json_value(options) +
                     ", expected a map"};
    }
    auto node = make(kind);
    if (Status read = read_string(options, "id", node->id); !read)
        return read.error();

    if (kind == MenuKind::Predefined) {
        // The item is named either by text, "Copy", or by an object with a single key, `{"About":
        // ...}`, whose key is the name. Other shapes leave `name` empty and are refused.
        const Json* item = option(options, "item");
        std::string name;
        if (item != nullptr && item->is_string())
            name = item->get<std::string>();
        if (item != nullptr && item->is_object() && item->size() == 1)
            name = item->begin().key();
        if (name.empty())
            return option_error("item", item != nullptr ? *item : Json(), "a predefined item name");
        const PredefinedItem* known = predefined_by_name(name);
        if (known == nullptr)
            return Error{"unknown predefined menu item " + Json(name).dump()};
        node->action = known->action;
        // About carries the application's name: for an application called Notes the label becomes
        // "&About Notes".
        node->text = known->action == MenuAction::About ? std::string(known->text) + " " + app_name_
                                                        : std::string(known->text);
        // `value()` is taken without a check, so accelerators in the table must be ones that
        // `parse_accelerator` accepts.
        if (!known->accelerator.empty())
            node->accelerator = parse_accelerator(known->accelerator).value();
    }
    // Has to come after the predefined block: a `text` option then replaces the table's label,
    // where the reverse order would lose it.
    if (kind != MenuKind::Menu) {
        if (Status read = read_string(options, "text", node->text); !read)
            return read.error();
    }
    if (kind != MenuKind::Menu && kind != MenuKind::Predefined) {
        if (Status read = read_bool(options, "enabled", node->enabled); !read)
            return read.error();
    }
    if (kind == MenuKind::Check) {
        if (Status read = read_bool(options, "checked", node->checked); !read)
            return read.error();
    }
    // Submenus and predefined items do not read this option; the latter keep the shortcut from the
    // table.
    if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon) {
        if (const Json* accelerator = option(options, "accelerator")) {
            if (!accelerator->is_string())
                return option_error("accelerator", *accelerator, "a string");
            auto parsed = parse_accelerator(accelerator->get<std::string>());
            if (!parsed)
                return parsed.error();
            node->accelerator = std::move(parsed).value();
        }
    }
    if (kind == MenuKind::Icon) {
        if (const Json* icon = option(options, "icon")) {
            const auto rid = as_u32(*icon);
            if (!rid)
                return option_error("icon", *icon, "an image resource id");
            auto image = resources_.get<ImageResource>(*rid, ImageResource::kKind);
            if (!image)
                return image.error();
            // The node shares the raster itself, so the icon survives the removal of the image
            // resource.
            node->icon = (*image)->image();
        }
    }
    // Children are made before any is attached, and `insert` applies its rules to them, so a
    // `Menu` among the nested items fails here as well.
    if (node->is_container()) {
        if (const Json* list = option(options, "items")) {
            auto children = items(*list);
            if (!children)
                return children.error();
            if (Status added = insert(*node, 0, *children); !added)
                return added.error();
        }
    }
    return node;
}

// Answers either the node already in the resource table, shared and not copied, or a new one made
// from the options.
Result<std::shared_ptr<MenuNode>> MenuModel::item(const Json& given) {
    // An existing item: its id, [rid, kind] or {rid, kind?}.
    const Json* rid = nullptr;
    const Json* kind = nullptr;
    if (given.is_number())
        rid = &given;
    // A pair such as [12, "Check"]: the id, then the kind the page believes it has.
    if (given.is_array() && given.size() == 2) {
        rid = &given[0];
        kind = &given[1];
    }
    // An object with `rid` always names an existing item; apart from `kind`, its other members are
    // ignored.
    if (given.is_object() && given.contains("rid")) {
        rid = &given["rid"];
        if (given.contains("kind"))
            kind = &given["kind"];
    }
    if (rid != nullptr) {
        const auto id = as_u32(*rid);
        if (!id)
            return Error{"a menu item's rid: invalid type: " + describe_json_value(*rid) +
                         ", expected u32"};
        auto found = resources_.get<MenuNode>(*id, "menu item");
        if (!found)
            return found.error();
        // A stated kind must match the node's. [12, "Submenu"] fails if resource 12 is a Check,
        // which catches a stale or mixed-up id.
        if (kind != nullptr &&
            (!kind->is_string() || kind->get<std::string>() != (*found)->kind())) {
            return Error{"resource " + std::to_string(*id) + " is " +
                         with_article((*found)->kind()) + ", not " +
                         (kind->is_string() ? with_article(kind->get<std::string>())
                                            : describe_json_value(*kind))};
        }
        return std::move(found).value();
    }
    if (!given.is_object()) {
        return Error{"a menu item: invalid type: " + describe_json_value(given) +
                     ", expected a resource id, [rid, kind] or the options of a new item"};
    }

    // A new item.
    MenuKind kind_of_new = MenuKind::MenuItem;
    // A stated kind decides; otherwise the members present do, in this order. `{"text": "Bold",
    // "checked": true}` becomes a Check, and so does an object with both `checked` and `icon`,
    // whose icon is then not read.
    if (const Json* named = option(given, "kind")) {
        const auto parsed =
            named->is_string() ? parse_kind(named->get<std::string>()) : std::nullopt;
        if (!parsed)
            return Error{"unknown menu item kind " + named->dump()};
        kind_of_new = *parsed;
    } else if (given.contains("item")) {
        kind_of_new = MenuKind::Predefined;
    } else if (given.contains("items")) {
        kind_of_new = MenuKind::Submenu;
    } else if (given.contains("checked")) {
        kind_of_new = MenuKind::Check;
    } else if (given.contains("icon")) {
        kind_of_new = MenuKind::Icon;
    }
    return create(kind_of_new, given);
}

Result<std::vector<std::shared_ptr<MenuNode>>> MenuModel::items(const Json& list) {
    std::vector<std::shared_ptr<MenuNode>> out;
    // [12, "Check"] is one item while [12, 13] is two. The test is unambiguous because a bare
    // string is no valid item.
    if (!list.is_array() || (list.size() == 2 && list[1].is_string())) {  // one item, not a list
        auto one = item(list);
        if (!one)
            return one.error();
        out.push_back(std::move(one).value());
        return out;
    }
    for (const Json& given : list) {
        auto one = item(given);
        if (!one)
            return one.error();
        out.push_back(std::move(one).value());
    }
    return out;
}

// All checks come before the change, so a refused call leaves the parent as it was. `items` must
// not be the parent's own list, since a vector cannot insert a range of itself.
Status MenuModel::insert(MenuNode& parent, std::size_t position,
                         const std::vector<std::shared_ptr<MenuNode>>& items) {
    if (!parent.is_container())
        return Error{with_article(parent.kind()) + " holds no items"};
    // The position may equal the size, which appends: with 3 items, 0 to 3 are valid.
    if (position > parent.items.size()) {
        return Error{"position " + std::to_string(position) + " is past the end of the menu (" +
                     std::to_string(parent.items.size()) + " items)"};
    }
    for (const auto& item : items) {
        if (item->menu_kind == MenuKind::Menu)
            return Error{"a Menu cannot be an item of another menu; use a Submenu"};
        // If A holds B, putting A into B is refused, because A contains B. Such a loop would make
        // `contains`, `find` and `view` recurse without end.
        if (item->contains(&parent))
            return Error{"a submenu cannot hold itself or a menu that holds it"};
    }
    parent.items.insert(parent.items.begin() + static_cast<std::ptrdiff_t>(position), items.begin(),
                        items.end());
    return ok_status();
}

// The kinds serve as the filter and as the wording of the error: two read "Menu or Submenu", three
// "Menu, Submenu or Check".
Result<std::shared_ptr<MenuNode>> MenuModel::node(ResourceId rid,
                                                  std::initializer_list<MenuKind> kinds) const {
    std::string expected;
    for (auto kind = kinds.begin(); kind != kinds.end(); ++kind) {
        if (kind != kinds.begin())
            expected += std::next(kind) == kinds.end() ? " or " : ", ";
        expected += kind_name(*kind);
    }
    auto found = resources_.find(rid);
    if (!found)
        return found.error();
    // Null when the resource is no menu node at all, such as an image; that case shares the error
    // for a node of an unwanted kind.
    auto node = std::dynamic_pointer_cast<MenuNode>(*found);
    if (!node || std::find(kinds.begin(), kinds.end(), node->menu_kind) == kinds.end()) {
        return ResourceTable::wrong_kind(rid, (*found)->kind(), expected);
    }
    return node;
}

// A page can hand this object back as it is: `item` reads its `rid` and checks its `kind`.
Json MenuModel::reference(const std::shared_ptr<MenuNode>& node) {
    return {{"rid", resources_.id_of(node)}, {"id", node->id}, {"kind", node->kind()}};
}

// Searches depth first, an item before its children, so among equal ids the first in reading order
// is found. The id of `menu` itself is not compared.
std::shared_ptr<MenuNode> MenuModel::find(const MenuNode& menu, std::string_view id) {
    for (const auto& item : menu.items) {
        if (item->id == id)
            return item;
        if (auto below = find(*item, id))
            return below;
    }
    return nullptr;
}

// Goes through `create` so that label and accelerator come from the same place as for a page's own
// item. The name is taken from the table, so it is always known there.
std::shared_ptr<MenuNode> MenuModel::predefined(MenuAction action) {
    return create(MenuKind::Predefined, Json{{"item", predefined_by_action(action).name}}).value();
}

// Makes new nodes on each call. Children are pushed directly, without `insert`, because freshly
// made nodes cannot form a loop.
std::shared_ptr<MenuNode> MenuModel::default_menu() {
    auto menu = make(MenuKind::Menu);
    auto submenu = [&](std::string text, std::initializer_list<MenuAction> actions) {
        auto node = make(MenuKind::Submenu);
        node->text = std::move(text);
        for (const MenuAction action : actions)
            node->items.push_back(predefined(action));
        menu->items.push_back(node);
    };
    using A = MenuAction;
    submenu("&File", {A::CloseWindow, A::Quit});
    submenu("&Edit", {A::Undo, A::Redo, A::Separator, A::Cut, A::Copy, A::Paste, A::Separator,
                      A::SelectAll});
    submenu("&View", {A::Fullscreen});
    submenu("&Window", {A::Minimize, A::Maximize, A::Separator, A::CloseWindow});
    submenu("&Help", {A::About});
    return menu;
}

// A copy of the items below `menu`, which is not itself an entry. Later changes to the nodes do
// not reach a view already made; the token is what ties an entry to its node.
MenuView MenuModel::view(const MenuNode& menu) const {
    MenuView out;
    for (const auto& item : menu.items) {
        MenuEntryView entry;
        entry.token = item->token;
        entry.text = item->text;
        entry.enabled = item->enabled;
        entry.checked = item->checked;
        entry.accelerator = item->accelerator;
        entry.icon = item->icon;
        entry.action = item->action;
        switch (item->menu_kind) {
            case MenuKind::Menu:
            case MenuKind::Submenu:
                entry.kind = MenuEntryView::Kind::Submenu;
                // Recursion turns the nested level into a view of its own, of which only the
                // entries are kept.
                entry.children = view(*item).items;
                break;
            // An icon item is shown as a plain item; its picture travels in `entry.icon`.
            case MenuKind::MenuItem:
            case MenuKind::Icon:
                entry.kind = MenuEntryView::Kind::Item;
                break;
            case MenuKind::Check:
                entry.kind = MenuEntryView::Kind::Check;
                break;
            case MenuKind::Predefined:
                entry.kind = MenuEntryView::Kind::Action;
                break;
        }
        out.items.push_back(std::move(entry));
    }
    return out;
}

// Null when the token is unknown or its node is gone, which can happen if a menu is dropped while
// still on screen. A Check is flipped here, before the caller sees it, so the caller reads the new
// state.
std::shared_ptr<MenuNode> MenuModel::activate(std::uint64_t token) {
    const auto found = by_token_.find(token);
    if (found == by_token_.end())
        return nullptr;
    auto node = found->second.lock();
    if (node && node->menu_kind == MenuKind::Check)
        node->checked = !node->checked;
    return node;
}

}  // namespace runtime::plugins
