// The scripts every page of a web view starts with.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>
#include <vector>

namespace runtime::gtk {

// Adds the page side of the bridge and then `page_scripts` (every plugin's page script) to the
// page's world, top frame only, at document start. The page side sends through the function the
// web-process module gives that frame.
void install_page_scripts(WebKitUserContentManager* manager,
                          const std::vector<std::string_view>& page_scripts);

}  // namespace runtime::gtk
