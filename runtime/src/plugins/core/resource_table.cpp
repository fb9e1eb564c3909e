/*
 * Keeps shared ownership of resources under numeric ids taken from a counter that starts at 1.
 * Lookup by number and removal by number report an unknown id with the same text, while the search
 * by resource falls back to adding it.
 */
#include "plugins/core/resource_table.hpp"

#include <cstring>

namespace runtime::plugins {

std::string with_article(std::string_view kind) {
    const bool vowel = !kind.empty() && std::strchr("AEIOUaeiou", kind.front()) != nullptr;
    return (vowel ? "an " : "a ") + std::string(kind);
}

Error ResourceTable::wrong_kind(ResourceId id, std::string_view kind, std::string_view expected) {
    return Error{"resource " + std::to_string(id) + " is " + with_article(kind) + ", not " +
                 with_article(expected)};
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    const ResourceId id = next_++;
    resources_.emplace(id, std::move(resource));
    return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(ResourceId id) const {
    const auto found = resources_.find(id);
    if (found == resources_.end()) {
        return Error{"resource " + std::to_string(id) +
                     " does not exist (it was closed or never created)"};
    }
    // Hands out a further owner, so a caller can go on using the resource after its id is closed.
    return found->second;
}

ResourceId ResourceTable::id_of(const std::shared_ptr<Resource>& resource) {
    // Compares pointers, not contents. `add` accepts a resource twice, and then the lowest id is
    // returned because the map is ordered.
    for (const auto& [id, held] : resources_) {
        if (held == resource)
            return id;
    }
    return add(resource);
}

Status ResourceTable::close(ResourceId id) {
    // `erase` gives the number of entries removed, so a second close of the same id ends here as
    // an error.
    if (resources_.erase(id) == 0) {
        return Error{"resource " + std::to_string(id) +
                     " does not exist (it was closed or never created)"};
    }
    return ok_status();
}

}  // namespace runtime::plugins
