#pragma once

#include <optional>

#include "runtime/context.hpp"

namespace zemtora {

// Builds Zemtora's application context from the compiled-in data. On failure it writes the
// fatal report and returns nothing.
std::optional<runtime::AppContext> generate_context();

}  // namespace zemtora
