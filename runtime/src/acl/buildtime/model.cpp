/*
 * Looks up permissions and permission sets in a manifest by exact identifier, returning pointers
 * into the manifest itself, or null when nothing matches.
 */
#include "acl/buildtime/model.hpp"

#include <algorithm>

namespace runtime::acl::buildtime {

const PermissionDef* ManifestDef::permission(std::string_view identifier) const {
    const auto it =
        std::find_if(permissions.begin(), permissions.end(),
                     [&](const PermissionDef& p) { return p.identifier == identifier; });
    return it == permissions.end() ? nullptr : &*it;
}

const PermissionSetDef* ManifestDef::set(std::string_view identifier) const {
    // The default set is tried first, so it wins over an entry of `sets` with the same identifier.
    if (identifier == default_set.identifier)
        return &default_set;
    const auto it = std::find_if(sets.begin(), sets.end(), [&](const PermissionSetDef& s) {
        return s.identifier == identifier;
    });
    return it == sets.end() ? nullptr : &*it;
}

}  // namespace runtime::acl::buildtime
