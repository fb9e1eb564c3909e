/*
 * Maps portable keys and mouse buttons to page commands with a constant table and two lookups that
 * keep no state between calls.
 */
#include "features/browsing/page_keys.hpp"

#include <array>

namespace runtime::browsing {
namespace {

struct Binding {
    Key key;
    unsigned modifiers;
    PageCommand command;
};

// No two rows share both key and modifiers, so their order is free; the lookup would never reach a
// repeated pair's second row.
constexpr std::array kBindings{
    Binding{Key::f5, kNoModifier, PageCommand::reload},
    Binding{Key::r, kCtrl, PageCommand::reload},
    Binding{Key::f5, kShift, PageCommand::reload_bypassing_cache},
    Binding{Key::r, kCtrl | kShift, PageCommand::reload_bypassing_cache},
    Binding{Key::f5, kCtrl, PageCommand::reload_bypassing_cache},
    Binding{Key::f, kCtrl, PageCommand::find},
    Binding{Key::p, kCtrl, PageCommand::print},
    Binding{Key::left, kAlt, PageCommand::back},
    Binding{Key::right, kAlt, PageCommand::forward},
};

}  // namespace

PageCommand command_for_key(Key key, unsigned modifiers) {
    if (key == Key::other)
        return PageCommand::none;
    for (const Binding& binding : kBindings) {
        // Equality, not a mask test: Ctrl+Shift+R carries 1 | 2 = 3, so it passes over the Ctrl
        // row (1) and reaches the bypassing one.
        if (binding.key == key && binding.modifiers == modifiers)
            return binding.command;
    }
    return PageCommand::none;
}

PageCommand command_for_button(unsigned button) {
    if (button == 8)
        return PageCommand::back;
    if (button == 9)
        return PageCommand::forward;
    return PageCommand::none;
}

}  // namespace runtime::browsing
