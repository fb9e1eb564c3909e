// The bound on one bridge message, shared by the core that reads messages and the web-process
// module that forwards them, which needs nothing else of the core.
#pragma once

#include <cstddef>

namespace runtime {

// The largest message text the core reads; a longer one is refused unread, with the id it starts
// with.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{16} * 1024 * 1024;

}  // namespace runtime
