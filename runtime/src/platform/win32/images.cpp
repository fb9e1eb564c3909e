#include "platform/win32/images.hpp"

#include <vector>

#include "platform/win32/window_icon.hpp"

namespace runtime::win32 {

Result<IconHandle> create_native_icon(const WindowIcon& icon) {
    auto pixels = bgra_pixels(icon);
    if (!pixels)
        return pixels.error();
    // With 32-bit colour that carries alpha the AND mask is not used; it is all zero, its rows
    // padded to 16 bits.
    const std::size_t mask_row = ((std::size_t{icon.width} + 15) / 16) * 2;
    const std::vector<BYTE> mask(mask_row * icon.height, 0);
    HICON handle = CreateIcon(GetModuleHandleW(nullptr), static_cast<int>(icon.width),
                              static_cast<int>(icon.height), 1, 32, mask.data(), pixels->data());
    if (handle == nullptr) {
        const DWORD error = GetLastError();
        return Error{"failed to create the window icon: " + os_error_text(error),
                     static_cast<long>(error)};
    }
    return IconHandle(handle);
}

}  // namespace runtime::win32
