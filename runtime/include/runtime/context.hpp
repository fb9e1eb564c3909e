// The compiled-in application context: built once at start-up, then only read.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "runtime/acl.hpp"
#include "runtime/assets.hpp"
#include "runtime/config.hpp"

namespace runtime {

// A straight-alpha RGBA raster, rows top to bottom; borrowed from the program's data.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppContext {
    ShellConfig config;
    PackageDetails package;
    std::span<const acl::Manifest> manifests;
    const acl::ResolvedTable* resolved = nullptr;
    const AssetTable* assets = nullptr;
    WindowIcon default_window_icon;
};

// Builds the context on its own thread (a name that says what it does, an 8 MiB stack
// reservation) while the calling thread waits. Ends the process with 101 when the thread cannot
// start or its body fails.
AppContext create_context(const std::function<AppContext()>& build);

inline constexpr std::size_t kContextThreadStack = 8U * 1024U * 1024U;
inline constexpr const char* kContextThreadName = "ctx-create";

}  // namespace runtime
