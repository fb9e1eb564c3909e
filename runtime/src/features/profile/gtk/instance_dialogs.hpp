// What a start tells the user when the instance holding the profile cannot take its window: it
// runs in another session, or it does not answer. Shown on this start's own display, before any
// window of its own exists.
#pragma once

#include <string>

namespace runtime::gtk {

// "<product> is already running in another session"; returns once the user has read it.
void tell_running_in_another_session(const std::string& product);

// "<product> is already running but is not responding": true to keep waiting, false to quit.
bool wait_for_unresponsive_instance(const std::string& product);

}  // namespace runtime::gtk
