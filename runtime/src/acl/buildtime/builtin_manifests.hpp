// The built-in plugins' permission manifests, built from their command lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "acl/buildtime/model.hpp"

namespace runtime::acl::buildtime {

// "allow-set-title" for ("allow-", "set_title").
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The eleven manifests, ordered by key: for every command `c` an `allow-c` and a `deny-c`, the
// scope-only permissions, and the default set.
std::vector<ManifestDef> builtin_manifest_defs();

}  // namespace runtime::acl::buildtime
