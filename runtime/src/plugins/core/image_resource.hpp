// An image in the resource table: an RGBA raster that menus can show as icons.
#pragma once

#include <memory>

#include "plugins/core/resource_table.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {

class ImageResource final : public Resource {
public:
    explicit ImageResource(RgbaImage image)
        : image_(std::make_shared<const RgbaImage>(std::move(image))) {}
    [[nodiscard]] std::string_view kind() const override { return kKind; }
    [[nodiscard]] const std::shared_ptr<const RgbaImage>& image() const { return image_; }

    static constexpr std::string_view kKind = "Image";

private:
    std::shared_ptr<const RgbaImage> image_;
};

}  // namespace runtime::plugins
