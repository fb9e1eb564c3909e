// Resolution of capabilities against the permission manifests, done when the program is built.
#pragma once

#include <span>

#include "acl/buildtime/model.hpp"
#include "runtime/result.hpp"

namespace runtime::acl::buildtime {

// Expands each capability's permissions (sets recursively) and builds the command table:
// every command a reached permission allows (denies) gets an entry under
// "plugin:<plugin>|<command>" in the allowed (denied) map, carrying the capability's origin,
// window and web view patterns; a reached permission that names no command adds its scope
// entries to its manifest's global scope. An unknown permission or a set that contains itself
// fails the resolution.
Result<ResolvedDef> resolve(std::span<const ManifestDef> manifests,
                            std::span<const Capability> capabilities);

}  // namespace runtime::acl::buildtime
