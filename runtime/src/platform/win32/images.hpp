// Images on Win32: the native title-bar icon from the default window icon raster, and PNG
// decoding through the Windows Imaging Component.
#pragma once

#include "platform/win32/handles.hpp"
#include "runtime/context.hpp"
#include "runtime/platform.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

Result<IconHandle> create_native_icon(const WindowIcon& icon);

// PNG data to straight (not premultiplied) RGBA rows, top to bottom. Only the PNG decoder reads
// the bytes; an image larger than the runtime's bound is refused before its pixels are read.
class WicDecoder final : public ImageDecoder {
public:
    [[nodiscard]] Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) const override;
};

}  // namespace runtime::win32
