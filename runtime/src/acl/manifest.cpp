/*
 * Finds a permission by exact identifier with a linear search, returning the manifest's own
 * element or null when none matches.
 */
#include <algorithm>

#include "runtime/acl.hpp"

namespace runtime::acl {

const Permission* Manifest::permission(std::string_view identifier) const {
    const auto it = std::find_if(permissions.begin(), permissions.end(),
                                 [&](const Permission& p) { return p.identifier == identifier; });
    return it == permissions.end() ? nullptr : &*it;
}

}  // namespace runtime::acl
