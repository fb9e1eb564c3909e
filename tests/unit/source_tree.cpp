// The source folder is the one absolute path compiled into the unit tests, and only into this file:
// the compiler cache serves every other test source to another clone.
#include "source_tree.hpp"

namespace unit {

std::string source_path(std::string_view relative) {
    return std::string(ZEMTORA_SOURCE_DIR) + "/" + std::string(relative);
}

}  // namespace unit
