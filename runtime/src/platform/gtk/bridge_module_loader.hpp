// Finding the web-process half of the bridge and having the engine load it.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

namespace runtime::gtk {

// The folder that holds the web-process half of the script bridge, found relative to the running
// program: `<program folder>/web-extensions` (the build tree) or
// `<program folder>/../lib/<program name>/web-extensions` (an installed package). Empty if neither
// holds the module.
std::optional<std::filesystem::path> page_bridge_module_folder();

// Has every web process of `context` load the module. Without it the bridge would be dead, so a
// missing module ends the program with the fatal report.
void load_page_bridge_module(WebKitWebContext* context);

}  // namespace runtime::gtk
