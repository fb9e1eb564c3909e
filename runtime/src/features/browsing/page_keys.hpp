// Which keys and mouse buttons act on the page the way a browser's do: reload, find, print,
// history. Only keys the page left unhandled get here; the backend translates its events into
// these portable terms and carries out the command.
#pragma once

#include <cstdint>

namespace runtime::browsing {

enum class PageCommand : std::uint8_t {
    none,
    reload,
    reload_bypassing_cache,
    find,
    print,
    back,
    forward,
};

// The keys the map knows; everything else is `other`. Letters are case-free (Shift is a modifier).
enum class Key : std::uint8_t { other, f5, r, f, p, left, right };

enum Modifiers : unsigned {
    kNoModifier = 0,
    kCtrl = 1U << 0U,
    kShift = 1U << 1U,
    kAlt = 1U << 2U,
    kSuper = 1U << 3U,  // the logo key; no command uses it, so it spoils every combination
};

// The command a key press gives, or `none`. Modifiers must match exactly: Ctrl+Alt+R is not Ctrl+R.
PageCommand command_for_key(Key key, unsigned modifiers);

// The command a mouse button gives (X11 numbering: 8 is "back", 9 is "forward"), or `none`.
PageCommand command_for_button(unsigned button);

}  // namespace runtime::browsing
