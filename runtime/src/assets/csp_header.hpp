// The Content-Security-Policy header value for a page with script and style hashes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/assets.hpp"

namespace runtime::assets {

// The policy with each hash added as a 'sha256-…' source to script-src or style-src. A missing
// directive is created from default-src so nothing else changes; with neither present the policy
// does not restrict that kind and stays as it is. Without hashes the policy is returned verbatim.
std::string csp_with_hashes(std::string_view policy, std::span<const CspHash> hashes);

}  // namespace runtime::assets
