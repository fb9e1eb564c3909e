// Test-only: what the test application's windows show, written as JSON to a file ten times a
// second, so a test can read native state that has no X-visible form (zoom level, the address
// the web view names, the find bar's count, the link status label, the items of an open popup
// menu, the live widgets, the windows with a web view and the web views seen that are not finalized
// yet). Compiled into the test app only.
#pragma once

#include <string>

namespace e2e {

void start_native_state_probe(std::string path);

}  // namespace e2e
