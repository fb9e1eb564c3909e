// The compiled-in application context: built once at start-up, then only read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
// reservation) while the calling thread waits. `build` reports its own failure (report_fatal)
// and returns nothing; the process then ends with 101, as it does when the thread cannot start.
AppContext create_context(const std::function<std::optional<AppContext>()>& build);

inline constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;
inline constexpr const char* kContextThreadName = "ctx-create";

}  // namespace runtime
