// GTK keeps the file chooser's settings with GSettings, whose usual store (dconf) writes through
// the session bus. Where no session bus runs, every write prints a dconf warning on stderr
// (dozens in one session of downloads). Without a reachable session bus this program keeps its
// settings in memory instead; programs it starts get the environment unchanged.
//
// Seen with GTK 3.24.38 and dconf 0.40 (Debian 12). The e2e test
// Downloads.NoSettingsWarningsWithoutASessionBus shows whether it is still needed.
#pragma once

namespace runtime::gtk {

// Call before GTK starts.
void keep_settings_in_memory_without_session_bus();

}  // namespace runtime::gtk
