#pragma once

#include <functional>
#include <optional>

#include "runtime/assets.hpp"
#include "runtime/context.hpp"

namespace zemtora {

// Builds Zemtora's application context from the compiled-in data. On failure it writes the
// fatal report and returns nothing.
std::optional<runtime::AppContext> generate_context();

// The same context with another asset table and the configuration adjusted before use: for
// programs built from Zemtora's shell that show other pages (tests, benchmarks).
std::optional<runtime::AppContext> generate_context(
    const runtime::AssetTable& assets, const std::function<void(runtime::ShellConfig&)>& adjust);

}  // namespace zemtora
