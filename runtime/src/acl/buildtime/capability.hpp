// Reading a capability file.
#pragma once

#include <string_view>

#include "acl/buildtime/model.hpp"
#include "runtime/result.hpp"

namespace runtime::acl::buildtime {

// A capability is a JSON object:
//   "identifier": text (required), "description": text,
//   "windows": [label patterns], "webviews": [label patterns],
//   "local": boolean (default true), "remote": {"urls": [address patterns]},
//   "permissions": ["manifest:identifier" | {"identifier": ..., "allow": [...], "deny": [...]}]
// Unknown keys are errors, so that a misspelt key cannot silently widen or narrow a grant.
Result<Capability> parse_capability(std::string_view json_text);

}  // namespace runtime::acl::buildtime
