// Images: the ICO container and its bitmap entries read here, PNG handed to the platform, and
// images as resources that other plugins use by id.
#include <gtest/gtest.h>

#include "plugin_harness.hpp"
#include "plugins/core/image_codec.hpp"

namespace {

using namespace plugin_test;
using runtime::Bytes;
using runtime::plugins::decode_icon_bitmap;
using runtime::plugins::decode_image;

void append(Bytes& b, std::initializer_list<std::uint8_t> bytes) {
    b.insert(b.end(), bytes);
}

// Writes the low byte first, as ICO and bitmap data require: 300 (0x012c) becomes 2c 01. Bits
// above the sixteenth are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 100000 (0x000186a0) becomes a0 86 01 00.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xffffU);
    put16(b, v >> 16);
}

// A BITMAPINFOHEADER for an icon entry (height counts colour and mask rows).
Bytes bitmap_header(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                    std::uint32_t colours = 0) {
    Bytes b;
    // The first field is the header's own length, 40 bytes. An image 2 pixels high is stored with
    // height 4, because the mask rows count too.
    for (const std::uint32_t v : {40U, width, height * 2})
        put32(b, v);
    put16(b, 1);
    put16(b, depth);
    // Four zero fields: no compression, no stated image size, and no horizontal or vertical
    // resolution.
    for (int i = 0; i < 4; ++i)
        put32(b, 0);
    put32(b, colours);
    put32(b, 0);
    return b;
}

// Builds an ICO file from pairs of width and height with the entry's data: a 6-byte header, one
// 16-byte directory record for each entry, then the data blocks.
Bytes icon_file(const std::vector<std::pair<std::array<std::uint8_t, 2>, Bytes>>& entries) {
    Bytes out;
    put16(out, 0);
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    // The first block starts right after the directory. With two entries that is 6 + 32 = 38, and
    // if the first block has 48 bytes the second starts at 86.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const auto& [size, data] : entries) {
        out.push_back(size[0]);
        out.push_back(size[1]);
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(data.size());
    }
    // A second loop, because the whole directory must precede the data; the order has to match the
    // offsets written above.
    for (const auto& entry : entries)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

// Stands in for the platform's PNG decoder: a 1×1 pixel holding the data's length.
class CountingPng final : public runtime::ImageDecoder {
public:
    [[nodiscard]] runtime::Result<runtime::RgbaImage> decode_png(
        std::span<const std::uint8_t> bytes) const override {
        // The length is cut to one byte, so it identifies inputs of fewer than 256 bytes; the
        // tests use 20 and 8.
        return runtime::RgbaImage{1, 1, {static_cast<std::uint8_t>(bytes.size()), 0, 0, 255}};
    }
};

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

TEST(IconBitmaps, ReadEveryDepthBottomUpWithTheirTransparency) {
    // 32 bits: alpha comes from the pixels; rows are stored bottom row first.
    Bytes deep = bitmap_header(1, 2, 32);
    // Pixels are stored as blue, green, red, alpha. The last four bytes are the top row, so 5, 6,
    // 7, 8 comes out first as 7, 6, 5, 8. No mask follows, and the image must still be read.
    append(deep, {1, 2, 3, 4, /* top: */ 5, 6, 7, 8});
    auto image = decode_icon_bitmap(deep);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->rgba, Bytes({7, 6, 5, 8, 3, 2, 1, 4}));

    // 24 bits with a mask: the mask's set bit hides the second pixel.
    Bytes masked = bitmap_header(2, 1, 24);
    append(masked, {10, 20, 30, 40, 50, 60, 0, 0});  // row padded to 8
    // One mask bit per pixel from the highest bit down, in rows padded to 4 bytes: 0x40 is
    // 01000000, so the second pixel gets alpha 0 but keeps its colour.
    append(masked, {0x40, 0, 0, 0});
    image = decode_icon_bitmap(masked);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->rgba, Bytes({30, 20, 10, 255, 60, 50, 40, 0}));

    // 4 bits through a two-colour palette.
    Bytes paletted = bitmap_header(2, 1, 4, 2);
    // Palette entries are blue, green, red and an unused byte, so colour 0 is red and colour 1 is
    // blue.
    append(paletted, {0, 0, 255, 0, /* colour 1: */ 255, 0, 0, 0});
    // The high half of the byte is the left pixel: 0x01 means colour 0, then colour 1.
    append(paletted, {0x01, 0, 0, 0, /* mask: */ 0, 0, 0, 0});
    image = decode_icon_bitmap(paletted);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->rgba, Bytes({255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(IconBitmaps, RefuseWhatTheyCannotRead) {
    Bytes cut = bitmap_header(4, 4, 32);
    // A 4x4 image at 32 bits needs 64 bytes of pixels, and only 10 follow the header.
    cut.resize(cut.size() + 10);
    Bytes sixteen = bitmap_header(1, 1, 16);
    // Adds enough bytes for the pixel row and the mask row, so the depth is the reason for the
    // refusal and not missing data.
    sixteen.resize(sixteen.size() + 8);
    // No pixel data follows, yet the expected error names the size: the size has to be checked
    // before the data's length.
    Bytes huge = bitmap_header(100000, 1, 32);
    // The palette holds one colour, number 0, while the top bit of 0x80 asks for number 1. The
    // decoder must refuse this and not read past the palette.
    Bytes stray = bitmap_header(1, 1, 1, 1);
    append(stray, {0, 0, 0, 0, /* pixel: colour 1 of 1 */ 0x80, 0, 0, 0, 0, 0, 0, 0});
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes(10), "invalid ICO data: a bitmap header is cut short"},
        {cut, "invalid ICO data: a bitmap is cut short"},
        {sixteen, "invalid ICO data: 16 bits per pixel are not supported"},
        {huge, "invalid ICO data: a bitmap has the size 100000x1"},
        {stray, "invalid ICO data: a pixel names colour 1"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decode_icon_bitmap(bytes).error().message, text);
}

TEST(ImageFiles, TakeTheLargestIconEntryAndSendPngToThePlatform) {
    const CountingPng png;
    Bytes small_bitmap = bitmap_header(1, 1, 32);
    append(small_bitmap, {1, 2, 3, 4, 0, 0, 0, 0});
    Bytes big_png = kPngSignature;
    // Padding to 20 bytes gives the entry a length that CountingPng reports back and that no other
    // input here shares.
    big_png.resize(20);

    // The 32×32 PNG entry wins over the 1×1 bitmap: the decoder sees exactly its 20 bytes.
    auto image = decode_image(icon_file({{{1, 1}, small_bitmap}, {{32, 32}, big_png}}), png);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->rgba[0], 20);
    // On its own, a bitmap entry is read here.
    image = decode_image(icon_file({{{1, 1}, small_bitmap}}), png);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->rgba, Bytes({3, 2, 1, 4}));
    // A PNG file goes to the platform whole.
    EXPECT_EQ(decode_image(big_png, png)->rgba[0], 20);

    Bytes outside = icon_file({{{1, 1}, small_bitmap}});
    // The file is 6 + 16 + 48 = 70 bytes long and its entry runs from 22 to 70; with 4 bytes
    // removed, the entry ends beyond the file.
    outside.resize(outside.size() - 4);
    // In the third case the header announces 2 entries but only one byte of the directory follows.
    const std::pair<Bytes, std::string> cases[] = {
        {Bytes{1, 2, 3}, "unsupported image format: expected PNG or ICO data"},
        {icon_file({}), "invalid ICO data: it holds no image"},
        {Bytes{0, 0, 1, 0, 2, 0, 0}, "invalid ICO data: its directory is cut short"},
        {outside, "invalid ICO data: image 0 lies outside the file"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(decode_image(bytes, png).error().message, text);
}

class Images : public ::testing::Test {
protected:
    Images() {
        // The decoder is set before initialize(), and it is declared before the plugins so that it
        // outlives them.
        core.platform.decoder = &png;
        core.initialize();
    }
    CountingPng png;
    CorePlugins core;
};

TEST_F(Images, AreResourcesThatOtherPluginsUseByIdUntilClosed) {
    const Answer red =
        core.call("image", "new", json{{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
    ASSERT_TRUE(red.ok) << red;
    EXPECT_EQ(core.call("image", "size", json{{"rid", red.value}}),
              ok({{"width", 1}, {"height", 1}}));
    EXPECT_EQ(core.call("image", "rgba", json{{"rid", red.value}}), ok({255, 0, 0, 255}));

    // The raw body form of from_bytes.
    Bytes png_file = kPngSignature;
    // The payload here is raw bytes and not JSON. The signature alone is 8 bytes long, so a first
    // channel of 8 below shows that the decoder got the whole body.
    const Answer decoded = core.call("image", "from_bytes", png_file);
    ASSERT_TRUE(decoded.ok) << decoded;
    EXPECT_EQ(core.call("image", "rgba", json{{"rid", decoded.value}}), ok({8, 0, 0, 255}));

    const Answer item = core.call(
        "menu", "new", json{{"kind", "Icon"}, {"options", {{"text", "Red"}, {"icon", red.value}}}});
    ASSERT_TRUE(item.ok) << item;
    // Closes the image but not the menu item made with it: the item's id is still known further
    // down, where it is reported as an Icon.
    EXPECT_EQ(core.call("resources", "close", json{{"rid", red.value}}), ok(nullptr));

    const std::string gone =
        "resource " + red.value.dump() + " does not exist (it was closed or never created)";
    EXPECT_EQ(core.call("image", "size", json{{"rid", red.value}}), error(gone));
    EXPECT_EQ(core.call("resources", "close", json{{"rid", red.value}}), error(gone));
    // The item still exists, so the error has to be about the closed image that was passed as its
    // new icon.
    EXPECT_EQ(core.call("menu", "set_icon", json{{"rid", item.value["rid"]}, {"icon", red.value}}),
              error(gone));
    EXPECT_EQ(core.call("image", "rgba", json{{"rid", item.value["rid"]}}),
              error("resource " + item.value["rid"].dump() + " is an Icon, not an Image"));
    // A string holding digits is not converted to a number.
    EXPECT_EQ(core.call("resources", "close", json{{"rid", "1"}}),
              error("invalid args `rid` for command `plugin:resources|close`: invalid type: string "
                    "\"1\", expected u32"));

    // Ids are never reused: the next resource gets a new one.
    const Answer next =
        core.call("image", "new", json{{"rgba", {0, 0, 0, 0}}, {"width", 1}, {"height", 1}});
    // Asks for more than a different number: the id must be higher than that of the menu item, the
    // last resource created before it.
    EXPECT_GT(next.value.get<unsigned>(), item.value["rid"].get<unsigned>());
}

TEST_F(Images, NewChecksItsPixels) {
    // A 0x1 image needs 0 bytes and gets 0, so only the check on the size can refuse it. The last
    // two cases fail earlier, while the arguments are read, because 256 does not fit a byte and -1
    // is not unsigned; their texts therefore name the argument.
    const std::pair<json, std::string> cases[] = {
        {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}, "a 1x1 RGBA image has 4 bytes, not 3"},
        {{{"rgba", json::array()}, {"width", 0}, {"height", 1}},
         "an image must be 1 to 8192 pixels wide and high, not 0x1"},
        {{{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `plugin:image|new`: invalid type: integer `256`, "
         "expected u8"},
        {{{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
         "invalid args `width` for command `plugin:image|new`: invalid type: integer `-1`, "
         "expected u32"},
    };
    for (const auto& [args, text] : cases)
        EXPECT_EQ(core.call("image", "new", args), error(text)) << args;
}

TEST(ImagesWithoutDecoder, SayDecodingIsNotAvailable) {
    CorePlugins core;
    core.initialize();
    // With no decoder set, FakePlatform falls back to the platform's default. The bytes travel as
    // a JSON array under "bytes" here, the other form that from_bytes takes, and a valid signature
    // gets them as far as the PNG decoder.
    EXPECT_EQ(core.call("image", "from_bytes",
                        json{{"bytes", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}}}),
              error("Command plugin:image|from_bytes is not available on this platform"));
}

}  // namespace
