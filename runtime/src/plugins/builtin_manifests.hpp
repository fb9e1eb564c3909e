// The built-in plugins' permission manifests, built from their command lists, in the access
// rule's build-time model (the generator writes them out; the unit tests resolve against them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acl/buildtime/model.hpp"

namespace runtime::plugins {

// "allow-set-title" for ("allow-", "set_title").
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The eleven manifests, ordered by key: for every command `c` an `allow-c` and a `deny-c`, the
// scope-only permissions, and the default set.
std::vector<acl::buildtime::ManifestDef> builtin_manifest_defs();

}  // namespace runtime::plugins
