// A window entry written back under its configuration keys, for checking what parsing kept.
#pragma once

#include <nlohmann/json.hpp>

#include "runtime/config.hpp"

namespace runtime {

// The entry under its configuration keys (lower camel case), every key present.
nlohmann::json to_json(const WindowEntry& entry);

}  // namespace runtime
