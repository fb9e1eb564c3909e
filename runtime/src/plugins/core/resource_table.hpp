// The application's table of resources that pages hold by number: images, menus and menu items.
// Ids start at 1 and are never reused, so a closed id stays invalid for good.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace runtime::plugins {

using ResourceId = std::uint32_t;

class Resource {
public:
    virtual ~Resource() = default;
    // What the resource is, as pages name it: "Image", "Menu", "MenuItem", ...
    [[nodiscard]] virtual std::string_view kind() const = 0;
};

class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource);
    // The resource under `id`, if it is a `T` ("resource 4 is a Menu, not an Image").
    template <class T>
    Result<std::shared_ptr<T>> get(ResourceId id, std::string_view expected) const {
        auto found = find(id);
        if (!found)
            return found.error();
        if (auto typed = std::dynamic_pointer_cast<T>(*found))
            return typed;
        return wrong_kind(id, (*found)->kind(), expected);
    }
    Result<std::shared_ptr<Resource>> find(ResourceId id) const;
    // The id the resource is held under, or a new one.
    ResourceId id_of(const std::shared_ptr<Resource>& resource);
    // Frees the id; what still uses the resource keeps it.
    Status close(ResourceId id);
    [[nodiscard]] std::size_t size() const { return resources_.size(); }

    static Error wrong_kind(ResourceId id, std::string_view kind, std::string_view expected);

private:
    std::map<ResourceId, std::shared_ptr<Resource>> resources_;
    ResourceId next_ = 1;
};

// "a Menu", "an Image"
std::string with_article(std::string_view kind);

}  // namespace runtime::plugins
