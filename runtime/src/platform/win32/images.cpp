/*
 * Carries pixels between the runtime's rasters and Windows. One part makes a native icon from a
 * window icon; the other decodes a PNG with WIC, going from factory and memory stream to decoder,
 * first frame and pixel converter, and then copies the rows out. Each step needs the ones before
 * it, so the first failure returns an error and the local owners release what exists by then.
 */
#include "platform/win32/images.hpp"

#include <shlwapi.h>
#include <wincodec.h>

#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/window_icon.hpp"
#include "plugins/core/image_codec.hpp"

namespace runtime::win32 {

Result<IconHandle> create_native_icon(const WindowIcon& icon) {
    auto pixels = bgra_pixels(icon);
    if (!pixels)
        return pixels.error();
    // With 32-bit colour that carries alpha the AND mask is not used; it is all zero, its rows
    // padded to 16 bits.
    const std::size_t mask_row = ((std::size_t{icon.width} + 15) / 16) * 2;
    // A row 17 pixels wide needs (17 + 15) / 16 = 2 words, so 4 bytes; one of 16 pixels needs 2
    // bytes.
    const std::vector<BYTE> mask(mask_row * icon.height, 0);
    HICON handle = CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(icon.width),
                              static_cast<int>(icon.height), 1, 32, mask.data(), pixels->data());
    if (handle == nullptr) {
        // Read at once, since building the message makes calls that may overwrite the thread's
        // last error.
        const DWORD error = GetLastError();
        return Error{"failed to create the window icon: " + os_error_text(error),
                     static_cast<long>(error)};
    }
    return IconHandle(handle);
}

namespace {

Error decode_error(const char* what, HRESULT result) {
    char code[16];
    // The cast prints a negative HRESULT as eight hex digits, such as 0x80004005; with the null
    // that is 11 of the 16 characters.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return Error{std::string("invalid PNG data: ") + what + ": " +
                     system_message(static_cast<DWORD>(result)) + " (HRESULT " + code + ")",
                 result};
}

// COM on the calling thread for as long as the decoding takes, whatever the thread is.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, for a thread that already has COM in this mode, is a success too and needs its
        // own CoUninitialize. A thread in the other mode gives RPC_E_CHANGED_MODE; uninitializing
        // there would undo somebody else's call.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    // A copy would call CoUninitialize a second time for one initialization.
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

}  // namespace

Result<RgbaImage> WicDecoder::decode_png(std::span<const std::uint8_t> bytes) const {
    // The stream takes its size as a UINT, so a larger count would be cut short by the cast below.
    if (bytes.size() > UINT_MAX)
        return Error{"invalid PNG data: it is too large"};
    // Declared before the COM pointers so that it is destroyed after them: they must release their
    // objects while COM is still up.
    const ComScope com;
    ComPtr<IWICImagingFactory> factory;
    if (const HRESULT made =
            CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
        FAILED(made)) {
        return Error{"cannot decode PNG data: the imaging component is not available: " +
                         system_message(static_cast<DWORD>(made)),
                     made};
    }
    // The new stream arrives with one reference, which adopt takes over; share would add another
    // that is never released.
    const auto stream =
        ComPtr<IStream>::adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    if (!stream)
        return Error{"cannot decode PNG data: out of memory"};
    // The PNG decoder only, whatever else the bytes might look like.
    ComPtr<IWICBitmapDecoder> decoder;
    HRESULT result = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.put());
    if (FAILED(result))
        return decode_error("no PNG decoder", result);
    if (result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand); FAILED(result))
        return decode_error("it could not be read", result);
    ComPtr<IWICBitmapFrameDecode> frame;
    if (result = decoder->GetFrame(0, frame.put()); FAILED(result))
        return decode_error("it holds no image", result);
    UINT width = 0;
    UINT height = 0;
    if (result = frame->GetSize(&width, &height); FAILED(result))
        return decode_error("it has no size", result);
    // Comes before the allocation, so the stride and buffer size are worked out from bounded sides
    // only.
    if (width == 0 || height == 0 || width > plugins::kMaxImageSide ||
        height > plugins::kMaxImageSide) {
        return Error{"invalid PNG data: an image must be 1 to " +
                     std::to_string(plugins::kMaxImageSide) + " pixels wide and high, not " +
                     std::to_string(width) + "x" + std::to_string(height)};
    }
    // 32-bit BGRA with straight alpha exists since Windows 7 (its RGBA form only since 8).
    ComPtr<IWICFormatConverter> converter;
    if (result = factory->CreateFormatConverter(converter.put()); FAILED(result))
        return decode_error("no pixel converter", result);
    if (result = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA,
                                       WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
        FAILED(result)) {
        return decode_error("its pixels cannot be converted", result);
    }
    RgbaImage image{width, height, {}};
    // Four bytes a pixel without padding: an image 3 wide and 2 high has a stride of 12 and a
    // buffer of 24 bytes.
    const UINT stride = width * 4U;
    image.rgba.resize(static_cast<std::size_t>(stride) * height);
    if (result = converter->CopyPixels(nullptr, stride, static_cast<UINT>(image.rgba.size()),
                                       image.rgba.data());
        FAILED(result)) {
        return decode_error("its pixels cannot be read", result);
    }
    // Until here the buffer holds BGRA in spite of its name. Swapping bytes 0 and 2 of each pixel
    // turns 10 20 30 FF into 30 20 10 FF.
    for (std::size_t at = 0; at < image.rgba.size(); at += 4)
        std::swap(image.rgba[at], image.rgba[at + 2]);
    return image;
}

}  // namespace runtime::win32
