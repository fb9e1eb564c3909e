// Limits shared by the asset table generator and the runtime that reads its output.
// Kept free of includes beyond <cstddef> so the host tool can use it as it is.
#pragma once

#include <cstddef>

namespace runtime::assets {

// The largest file the table carries. The generator refuses bigger files, and decompression
// stops at this size, so a damaged or hostile stream cannot make the process allocate without end.
inline constexpr std::size_t kMaxAssetSize = std::size_t{128} * 1024 * 1024;

}  // namespace runtime::assets
