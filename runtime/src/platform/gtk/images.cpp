/*
 * Converts between PNG data, the runtime's tightly packed RGBA rasters and GdkPixbuf. Both
 * directions work row by row, because a pixbuf may pad its rows while a raster has exactly width *
 * 4 bytes in each.
 */
#include "platform/gtk/images.hpp"

#include <cstring>

namespace runtime::gtk {

Result<RgbaImage> PixbufDecoder::decode_png(std::span<const std::uint8_t> bytes) const {
    // Only the PNG loader may read these bytes, whatever else they might look like.
    GError* raw = nullptr;
    GObjectPtr<GdkPixbufLoader> loader =
        GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", &raw));
    if (!loader) {
        const GErrorPtr error(raw);
        return Error{std::string("cannot decode PNG data: ") +
                     (error ? error->message : "no PNG loader")};
    }
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw) != FALSE;
    // Some damage, such as a file cut short, may show only at close, so both results count. The
    // error slot is passed only if the write left it empty, since GLib must not set an error over
    // another.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr) != FALSE;
    if (!written || !closed) {
        const GErrorPtr error(raw);
        return Error{std::string("invalid PNG data: ") +
                     (error ? error->message : "it could not be decoded")};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (pixbuf == nullptr)
        return Error{"invalid PNG data: it holds no image"};

    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The copy below reads one byte per channel, as RGB or RGBA; other layouts are refused.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
        return Error{"invalid PNG data: unexpected pixel layout"};
    }
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // Widened before multiplying: 40000 by 40000 pixels need 6,400,000,000 bytes, more than an int
    // holds.
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U);
    for (int y = 0; y < height; ++y) {
        // Rows start at multiples of the stride. Three RGB pixels take 9 bytes but may have a
        // stride of 12, so pixel (1, 1) is read at byte 15 and written at byte 16.
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out =
                &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x)) *
                            4U];
            const guint8* in = row + static_cast<std::ptrdiff_t>(x) * channels;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            // RGB images have no alpha, so they become fully opaque.
            out[3] = channels == 4 ? in[3] : 255;
        }
    }
    return image;
}

// The raster must hold width * height * 4 bytes, which is not checked here. The result is empty if
// GdkPixbuf cannot create the image, as with a zero width.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImage& image) {
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8,
                                                              static_cast<int>(image.width),
                                                              static_cast<int>(image.height)));
    if (!pixbuf)
        return pixbuf;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const std::size_t row = std::size_t{image.width} * 4U;
    for (std::size_t y = 0; y < image.height; ++y)
        std::memcpy(pixels + y * stride, image.rgba.data() + y * row, row);
    return pixbuf;
}

}  // namespace runtime::gtk
