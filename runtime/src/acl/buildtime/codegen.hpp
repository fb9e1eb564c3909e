// C++ sources for the static access-control data. The output is plain C++20 that includes only
// the runtime's public headers, so that a cross build compiles it as it is.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "acl/buildtime/model.hpp"

namespace runtime::acl::buildtime {

// Defines `runtime::acl::builtin_manifests()`.
std::string render_manifests(std::span<const ManifestDef> manifests);

// Defines `generated::resolved_table()`; `origin` names the inputs in the header comment.
std::string render_resolved(const ResolvedDef& resolved, std::string_view origin);

// A C++ string literal holding `text` byte for byte.
std::string cpp_literal(std::string_view text);

}  // namespace runtime::acl::buildtime
