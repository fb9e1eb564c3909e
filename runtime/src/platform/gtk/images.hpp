// Images through GdkPixbuf: PNG decoding, and RGBA rasters as pixbufs for menu icons.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/gtk/handles.hpp"
#include "runtime/platform.hpp"

namespace runtime::gtk {

class PixbufDecoder final : public ImageDecoder {
public:
    [[nodiscard]] Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) const override;
};

// A pixbuf holding a copy of the raster.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image);

}  // namespace runtime::gtk
