// A native icon (CreateIcon) from the default window icon raster.
#pragma once

#include "platform/win32/handles.hpp"
#include "runtime/context.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

Result<IconHandle> create_native_icon(const WindowIcon& icon);

}  // namespace runtime::win32
