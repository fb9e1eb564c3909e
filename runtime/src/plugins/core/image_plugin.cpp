// The image plugin: RGBA images in the resource table, made from raw pixels or decoded from PNG
// and ICO data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plugins/command_plugin.hpp"
#include "plugins/core/core_arguments.hpp"
#include "plugins/core/core_plugins.hpp"
#include "plugins/core/core_state.hpp"
#include "plugins/core/image_codec.hpp"
#include "plugins/core/image_resource.hpp"
#include "plugins/core/system_files.hpp"

namespace runtime::plugins {
namespace {

// Image files larger than this are refused before they are read.
constexpr std::uintmax_t kMaxImageFile = std::uintmax_t{64} * 1024 * 1024;

// A byte list: a JSON array of integers 0–255.
Result<Bytes> bytes_argument(const Invocation& call, std::string_view key) {
    auto value = argument(call, key);
    if (!value)
        return value.error();
    const nlohmann::json& list = value->get();
    if (!list.is_array())
        return wrong_type(call, key, list, "a sequence of bytes");
    Bytes bytes;
    bytes.reserve(list.size());
    for (const auto& item : list) {
        // Negative numbers, fractions and non-numbers come back from as_u32 empty, while 256 comes
        // back as a value and needs the range test. The error shows the offending item, not the
        // whole list.
        const auto byte = as_u32(item);
        if (!byte || *byte > 255)
            return wrong_type(call, key, item, "u8");
        bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return bytes;
}

// Finds the size by seeking to the end, checks it against the limit, then reads the whole file in
// one call. An empty file gives empty bytes, which are left to the decoder to judge.
Result<Bytes> read_file(const std::string& path) {
    // Closes the file on every return below; a null pointer never reaches fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        platform::open_file_for_reading(path), &std::fclose);
    if (!file)
        return Error{"failed to read image file " + path + ": " + std::strerror(errno)};
    // A failed seek is folded into the -1 that ftell gives on failure, so one test covers both.
    const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    // The sign is tested first because the cast would turn -1 into a huge number. A file of
    // exactly 67108864 bytes still passes.
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxImageFile) {
        return Error{"failed to read image file " + path + ": it is not a file of at most 64 MiB"};
    }
    Bytes bytes(static_cast<std::size_t>(size));
    // The position is at the end after measuring, so without this seek the read would get nothing.
    // A file that shrank since then gives a short count and fails.
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return Error{"failed to read image file " + path + ": read error"};
    }
    return bytes;
}

// The handlers capture `this`, so the object must stay at one address while they are registered.
class ImagePlugin final : public CommandPlugin {
public:
    explicit ImagePlugin(std::shared_ptr<CoreState> state)
        : CommandPlugin("image", kImageCommands), state_(std::move(state)) {
        on("new", [this](const Invocation& call) { return create(call); });
        on("from_bytes", [this](const Invocation& call) {
            // The bytes come as a raw body, or as the `bytes` list.
            if (const auto* body = std::get_if<Bytes>(&call.payload))
                return add(decode_image(*body, *decoder_));
            return bytes_argument(call, "bytes").and_then([this](const Bytes& bytes) {
                return add(decode_image(bytes, *decoder_));
            });
        });
        // Each step runs only if the one before it succeeded, so the page gets the first error:
        // argument, file, then decoding.
        on("from_path", [this](const Invocation& call) {
            return string_argument(call, "path")
                .and_then(read_file)
                .and_then(
                    [this](const Bytes& bytes) { return add(decode_image(bytes, *decoder_)); });
        });
        on("rgba", [this](const Invocation& call) {
            return image_of(call).and_then(
                [](const std::shared_ptr<const RgbaImage>& image) -> Result<nlohmann::json> {
                    return image->rgba;
                });
        });
        on("size", [this](const Invocation& call) {
            return image_of(call).and_then(
                [](const std::shared_ptr<const RgbaImage>& image) -> Result<nlohmann::json> {
                    return nlohmann::json{{"width", image->width}, {"height", image->height}};
                });
        });
    }

    Status initialize(const AppContext& /*context*/, Platform& platform,
                      const nlohmann::json& /*settings*/) override {
        // Only the address is kept: the decoder must outlive this plugin, and from_bytes and
        // from_path may not run before this is set.
        decoder_ = &platform.image_decoder();
        return ok_status();
    }

private:
    Result<nlohmann::json> create(const Invocation& call) {
        auto rgba = bytes_argument(call, "rgba");
        auto width = u32_argument(call, "width");
        auto height = u32_argument(call, "height");
        if (const Error* failed = first_error(rgba, width, height))
            return *failed;
        // Limiting the sides first also bounds the product below: 8192 x 8192 x 4 is 268435456,
        // which fits even a 32-bit size_t.
        if (*width == 0 || *height == 0 || *width > kMaxImageSide || *height > kMaxImageSide) {
            return Error{"an image must be 1 to " + std::to_string(kMaxImageSide) +
                         " pixels wide and high, not " + std::to_string(*width) + "x" +
                         std::to_string(*height)};
        }
        // Four bytes per pixel, multiplied as size_t from the first factor on: 2x3 needs 24.
        const std::size_t expected = std::size_t{*width} * *height * 4U;
        if (rgba->size() != expected) {
            return Error{"a " + std::to_string(*width) + "x" + std::to_string(*height) +
                         " RGBA image has " + std::to_string(expected) + " bytes, not " +
                         std::to_string(rgba->size())};
        }
        return add(RgbaImage{*width, *height, std::move(rgba).value()});
    }

    // Keeps the image in the resource table; answers its id.
    Result<nlohmann::json> add(Result<RgbaImage> image) {
        // Taking a Result lets callers pass a decode straight in; a failed one adds nothing to the
        // table.
        if (!image)
            return image.error();
        return state_->resources.add(std::make_shared<ImageResource>(std::move(image).value()));
    }

    // Answers shared ownership of the pixels, so they stay valid even if the resource leaves the
    // table while a handler uses them.
    Result<std::shared_ptr<const RgbaImage>> image_of(const Invocation& call) const {
        auto rid = u32_argument(call, "rid");
        if (!rid)
            return rid.error();
        auto image = state_->resources.get<ImageResource>(*rid, ImageResource::kKind);
        if (!image)
            return image.error();
        return (*image)->image();
    }

    std::shared_ptr<CoreState> state_;
    const ImageDecoder* decoder_ = nullptr;
};

}  // namespace

// The state must be the one given to the menu plugin, whose set_icon looks up image ids in the
// same table.
std::unique_ptr<Plugin> image_plugin(std::shared_ptr<CoreState> state) {
    return std::make_unique<ImagePlugin>(std::move(state));
}

}  // namespace runtime::plugins
