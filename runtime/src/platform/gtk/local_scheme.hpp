#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "runtime/assets.hpp"

namespace runtime::gtk {

using AssetServer = std::function<AssetResponse(std::string_view path)>;

// Registers `scheme` on the context as the local origin: answered by `serve` for host `host`,
// secure, and local, so that remote pages can neither embed nor link it. `serve` must outlive
// the context.
void register_local_scheme(WebKitWebContext* context, const std::string& scheme,
                           const std::string& host, const AssetServer* serve);

}  // namespace runtime::gtk
