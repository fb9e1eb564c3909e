// Menus: shortcuts as pages write them, the menu model the platform renders, and the menu
// plugin's bars and activations.
#include <gtest/gtest.h>

#include "plugin_harness.hpp"
#include "plugins/core/accelerator.hpp"

namespace {

using namespace plugin_test;
using runtime::MenuEntryView;

// Pages may spell a modifier in several ways: CmdOrCtrl, Ctrl and Control all set ctrl here, and
// alt and Option both set alt. The key comes back under one name whatever was written, so "s"
// gives "S", "ArrowUp" gives "Up" and "-" gives "Minus".
TEST(Accelerators, ParseModifiersAndOneKey) {
    struct Case {
        std::string text;
        bool ctrl, shift, alt, super;
        std::string key;
    };
    // "Ctrl++" is the awkward one, as the plus sign both separates parts and is a key. With a
    // second plus at the end the key is Plus, while "Ctrl+" in the refused list ends in an empty
    // part. F24 is the last function key taken; F25 is refused below.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+s", true, true, false, false, "S"},
        {"alt+F4", false, false, true, false, "F4"},
        {"Super+Enter", false, false, false, true, "Enter"},
        {"Ctrl++", true, false, false, false, "Plus"},
        {"Control+-", true, false, false, false, "Minus"},
        {"F24", false, false, false, false, "F24"},
        {"Option+ArrowUp", false, false, true, false, "Up"},
        {"Ctrl+9", true, false, false, false, "9"},
    };
    for (const Case& c : cases) {
        const auto parsed = runtime::plugins::parse_accelerator(c.text);
        // An ASSERT, because the next check reads through parsed, which holds a value only when
        // parsing worked.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
        // Tying the fields compares all five at once, so a modifier set by mistake fails the case
        // as surely as a missing one.
        EXPECT_EQ(std::tie(parsed->ctrl, parsed->shift, parsed->alt, parsed->super, parsed->key),
                  std::tie(c.ctrl, c.shift, c.alt, c.super, c.key))
            << c.text;
    }
    // The reason depends on what each part could be. In "A+B" the first part is itself a key, so
    // there are two; "Hyper" is neither key nor modifier and is called an unknown modifier because
    // a key follows it; "Nope" stands last and is called an unknown key.
    const std::pair<std::string, std::string> bad[] = {
        {"Ctrl+Nope", "unknown key Nope"},
        {"Ctrl+Shift", "it names no key"},
        {"A+B", "it names more than one key"},
        {"Hyper+A", "unknown modifier Hyper"},
        {"Ctrl+", "an empty part"},
        {"F25", "unknown key F25"},
    };
    for (const auto& [text, why] : bad) {
        EXPECT_EQ(runtime::plugins::parse_accelerator(text).error().message,
                  "invalid accelerator \"" + text + "\": " + why);
    }
}

// Keeps what the plugin asked the platform to show.
class RecordingMenus final : public runtime::MenuBackend {
public:
    // Copies the label and the whole view, so a test can read them after the call has returned.
    runtime::Status popup(const runtime::MenuView& menu, std::string_view window) override {
        popups.emplace_back(std::string(window), menu);
        return runtime::ok_status();
    }
    // A null menu records nothing, so bars keeps the last menu each window was given.
    runtime::Status set_menu_bar(std::string_view window, const runtime::MenuView* menu) override {
        if (menu != nullptr)
            bars[std::string(window)] = *menu;
        return runtime::ok_status();
    }
    // Holding on to the callback lets a test play the user's click by calling activate with an
    // item's token.
    void on_activate(std::function<void(std::uint64_t)> activated) override {
        activate = std::move(activated);
    }

    std::vector<std::pair<std::string, runtime::MenuView>> popups;
    std::map<std::string, runtime::MenuView> bars;
    std::function<void(std::uint64_t)> activate;
};

// Lists two labels, so an application menu has more than one window to go on, while "nope" stays a
// label that is refused.
class OneWindow final : public runtime::WindowBackend {
public:
    [[nodiscard]] runtime::Result<std::vector<std::string>> window_labels() const override {
        return std::vector<std::string>{"main", "second"};
    }
};

// Keeps each delivered message as parsed JSON and ignores which webview it was for, so the size of
// events counts deliveries.
class RecordingWebviews final : public runtime::WebviewBackend {
public:
    runtime::Status deliver_event(std::string_view, const std::string& message) override {
        events.push_back(json::parse(message));
        return runtime::ok_status();
    }
    std::vector<json> events;
};

class Menus : public ::testing::Test {
protected:
    // The backends are put in place before initialize, so the plugins find them when they start.
    Menus() {
        core.platform.menus = &menus;
        core.platform.windows = &windows;
        core.platform.webviews = &webviews;
        core.initialize();
    }

    // Uses EXPECT because googletest's ASSERT macros return without a value and so cannot stand in
    // a function that returns one. After a failure the test goes on with whatever value the answer
    // held.
    json make(const json& args) {
        const Answer made = core.call("menu", "new", args);
        EXPECT_TRUE(made.ok) << made;
        return made.value;
    }

    // Members are destroyed in reverse order, so core, declared last, goes while the backends it
    // points to still exist. Keep it last.
    RecordingMenus menus;
    OneWindow windows;
    RecordingWebviews webviews;
    CorePlugins core;
};

// No item here names its kind. `checked` makes a Check, `item` a Predefined, `items` a Submenu,
// and text alone a MenuItem, with the order of the list kept.
TEST_F(Menus, ItemsGetTheirKindFromTheirOptionsAndRenderAsTheyAre) {
    const json menu = make(
        {{"kind", "Menu"},
         {"options",
          {{"items",
            {{{"id", "open"}, {"text", "&Open"}, {"accelerator", "Ctrl+O"}, {"enabled", false}},
             {{"text", "Wrap"}, {"checked", true}},
             {{"item", "Separator"}},
             {{"item", {{"About", nullptr}}}},
             {{"text", "More"}, {"items", {{{"text", "Inner"}}}}}}}}}});
    EXPECT_FALSE(menu["id"].get<std::string>().empty()) << "an item without an id gets one";

    const Answer items = core.call("menu", "items", json{{"rid", menu["rid"]}});
    ASSERT_TRUE(items.ok) << items;
    std::vector<std::string> kinds;
    for (const auto& item : items.value)
        kinds.push_back(item["kind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"MenuItem", "Check", "Predefined", "Predefined",
                                               "Submenu"}));
    EXPECT_EQ(items.value[0]["id"], "open");

    ASSERT_EQ(core.call("menu", "popup", json{{"rid", menu["rid"]}}), ok(nullptr));
    // Stops the test here if nothing was shown, since the lines below index the first popup.
    ASSERT_EQ(menus.popups.size(), 1U);
    EXPECT_EQ(menus.popups[0].first, "main") << "the caller's own window";
    const auto& shown = menus.popups[0].second.items;
    ASSERT_EQ(shown.size(), 5U);
    EXPECT_EQ(shown[0].kind, MenuEntryView::Kind::Item);
    EXPECT_EQ(shown[0].text, "&Open");
    EXPECT_FALSE(shown[0].enabled);
    // The accelerator is optional in the view and has to be there before it is read through.
    ASSERT_TRUE(shown[0].accelerator);
    EXPECT_TRUE(shown[0].accelerator->ctrl);
    EXPECT_EQ(shown[1].kind, MenuEntryView::Kind::Check);
    EXPECT_TRUE(shown[1].checked);
    EXPECT_EQ(shown[2].action, runtime::MenuAction::Separator);
    // The page gave no text for About; the plugin makes it from the application's name, which is
    // Demo in this harness.
    EXPECT_EQ(shown[3].text, "&About Demo");
    ASSERT_EQ(shown[4].children.size(), 1U);
    EXPECT_EQ(shown[4].children[0].text, "Inner");

    EXPECT_EQ(core.call("menu", "popup", json{{"rid", menu["rid"]}, {"window", "nope"}}),
              error("window \"nope\" not found"));
}

TEST_F(Menus, ActivationFlipsCheckItemsAndEmitsTheItemId) {
    core.call("event", "listen", json{{"event", "menu"}, {"handler", 1}});
    // The check item is made on its own and put into the menu by its resource id, so the test
    // keeps an id to query and close it by.
    const json check = make({{"kind", "Check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}}}});
    const json menu = make({{"kind", "Menu"}, {"options", {{"items", {check["rid"]}}}}});
    ASSERT_EQ(core.call("menu", "popup", json{{"rid", menu["rid"]}}), ok(nullptr));

    // The platform names an item by the token in the view it was shown. The item was made without
    // `checked`, so one activation turns it from off to on.
    menus.activate(menus.popups[0].second.items[0].token);
    EXPECT_EQ(core.call("menu", "is_checked", json{{"rid", check["rid"]}}), ok(true));
    ASSERT_EQ(webviews.events.size(), 1U);
    EXPECT_EQ(webviews.events[0]["event"], "menu");
    EXPECT_EQ(webviews.events[0]["payload"], "wrap");

    // An item that has gone reports nothing. Taken out of its menu it is handed back under an id,
    // which keeps it until that id is closed as well.
    core.call("resources", "close", json{{"rid", check["rid"]}});
    const Answer removed =
        core.call("menu", "remove_at", json{{"rid", menu["rid"]}, {"position", 0}});
    EXPECT_EQ(removed.value["id"], "wrap");
    menus.activate(menus.popups[0].second.items[0].token);
    // The token from the first popup still finds the item, held now only by the id that remove_at
    // answered, so the count goes from 1 to 2.
    EXPECT_EQ(webviews.events.size(), 2U);
    core.call("resources", "close", json{{"rid", removed.value["rid"]}});
    menus.activate(menus.popups[0].second.items[0].token);
    // With the second id closed nothing holds the item, and the same token adds no event.
    EXPECT_EQ(webviews.events.size(), 2U);
}

TEST_F(Menus, BarsFollowChangesAndAnswerTheMenuTheyReplace) {
    const json first =
        make({{"kind", "Menu"}, {"options", {{"items", {{{"id", "x"}, {"text", "X"}}}}}}});
    const json second = core.call("menu", "create_default").value;

    // No window is named, so the bar goes on the caller's own, "main". The null answer means that
    // it had no menu before.
    EXPECT_EQ(core.call("menu", "set_as_window_menu", json{{"rid", first["rid"]}}), ok(nullptr));
    ASSERT_EQ(menus.bars.count("main"), 1U);
    const Answer item = core.call("menu", "get", json{{"rid", first["rid"]}, {"id", "x"}});
    ASSERT_TRUE(item.ok) << item;
    core.call("menu", "set_text", json{{"rid", item.value["rid"]}, {"text", "Renamed"}});
    // bars holds copies, so the new text can be here only if the plugin handed the platform a
    // fresh view after set_text.
    EXPECT_EQ(menus.bars["main"].items[0].text, "Renamed") << "a change shows at once";

    const Answer replaced = core.call("menu", "set_as_app_menu", json{{"rid", second["rid"]}});
    EXPECT_EQ(replaced, ok(nullptr)) << "no application menu before";
    EXPECT_EQ(menus.bars.size(), 2U) << "the application menu goes on every window";
    ASSERT_EQ(menus.bars["second"].items.size(), 5U);
    EXPECT_EQ(menus.bars["second"].items[0].text, "&File");
    const Answer back =
        core.call("menu", "set_as_window_menu", json{{"rid", first["rid"]}, {"window", "second"}});
    // "second" had its bar from the application menu, so that is the menu answered as replaced.
    EXPECT_EQ(back.value["rid"], second["rid"]);

    EXPECT_EQ(core.call("menu", "set_as_window_menu", json{{"rid", item.value["rid"]}}),
              error("resource " + item.value["rid"].dump() + " is a MenuItem, not a Menu"));
}

TEST_F(Menus, RefuseItemsThatCannotGoWhereTheyAreAsked) {
    const json menu = make({{"kind", "Menu"}});
    const json sub = make({{"kind", "Submenu"}, {"options", {{"text", "Sub"}}}});
    // inner already holds sub. Appending inner to sub would close a loop, which the second case
    // below expects to be refused.
    const json inner =
        make({{"kind", "Submenu"}, {"options", {{"text", "Inner"}, {"items", {sub["rid"]}}}}});
    // Each row is the arguments of one append and the error it must give. The last row has no
    // items to add and still fails, because the kind stated for the target is checked against the
    // resource itself.
    const std::pair<json, std::string> cases[] = {
        {{{"rid", sub["rid"]}, {"items", {menu["rid"]}}},
         "a Menu cannot be an item of another menu; use a Submenu"},
        {{{"rid", sub["rid"]}, {"items", {inner["rid"]}}},
         "a submenu cannot hold itself or a menu that holds it"},
        {{{"rid", menu["rid"]}, {"items", {{sub["rid"], "Check"}}}},
         "resource " + sub["rid"].dump() + " is a Submenu, not a Check"},
        {{{"rid", menu["rid"]}, {"items", {{{"kind", "Radio"}}}}},
         "unknown menu item kind \"Radio\""},
        {{{"rid", menu["rid"]}, {"items", {{{"text", 5}}}}},
         "menu option `text`: invalid type: integer `5`, expected a string"},
        {{{"rid", menu["rid"]}, {"items", {{{"item", "Teleport"}}}}},
         "unknown predefined menu item \"Teleport\""},
        {{{"rid", menu["rid"]}, {"items", {"x"}}},
         "a menu item: invalid type: string \"x\", expected a resource id, [rid, kind] or the "
         "options of a new item"},
        {{{"rid", menu["rid"]}, {"kind", "Submenu"}, {"items", json::array()}},
         "resource " + menu["rid"].dump() + " is a Menu, not a Submenu"},
    };
    for (const auto& [args, text] : cases)
        EXPECT_EQ(core.call("menu", "append", args), error(text)) << args;
    EXPECT_EQ(core.call("menu", "items", json{{"rid", sub["rid"]}}), ok(json::array()))
        << "nothing was added";
    // A position past the end answers null rather than an error: the menu is empty and 3 is asked
    // for. Removing by item is stricter, as the next check shows.
    EXPECT_EQ(core.call("menu", "remove_at", json{{"rid", menu["rid"]}, {"position", 3}}),
              ok(nullptr));
    EXPECT_EQ(core.call("menu", "remove", json{{"rid", menu["rid"]}, {"item", sub["rid"]}}),
              error("that item is not in this menu"));
}

}  // namespace
