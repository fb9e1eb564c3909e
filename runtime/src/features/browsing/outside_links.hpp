// Which addresses leave the window for another program: a link to another program's scheme
// (mailto:, tel:, a meeting app's) is never loaded in the window, and "Open Link" on an address
// outside the application goes to the system's browser, as a click that opens a new window does.
// Where such an address goes in the end is the opener's address scope's decision.
#pragma once

#include <cstdint>
#include <string_view>

namespace runtime::browsing {

// A navigation the window was asked to make, as the engine describes it.
struct Navigation {
    std::string_view target;
    bool user_gesture = false;  // started by the user's click or key, not by a script alone
    bool redirect = false;      // the server answered an earlier request with this address
};

enum class NavigationOutside : std::uint8_t {
    stays,   // not another program's address: the window's own rules apply
    offer,   // stop it in the window and offer it to the system's handler
    refuse,  // stop it in the window and open nothing
};

// What becomes of a navigation to `target` while the window serves its local origin on
// `local_scheme`. Only the user opens another program: a script or a redirect that heads for one
// is stopped in the window (a redirect is left to the window's own rules, which end it there).
NavigationOutside navigation_outside(const Navigation& navigation, std::string_view local_scheme);

// Whether "Open Link" on `link` sends it out of the window: an address of another origin than the
// application's (`app_address`, the window's start address) or of another program's scheme.
bool opens_link_outside(std::string_view link, std::string_view app_address,
                        std::string_view local_scheme);

}  // namespace runtime::browsing
