// Where the unit tests find the committed files they read (pages, icons, the capability).
#pragma once

#include <string>
#include <string_view>

namespace unit {

// A path below the project's source folder, e.g. source_path("src/index.html").
std::string source_path(std::string_view relative);

}  // namespace unit
