// The URL-opener plugin: opens addresses and files with the system's handlers, reveals items in
// the file manager, limits `open_url` by its address scope and adds the link-click page script.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/acl.hpp"
#include "runtime/platform.hpp"
#include "runtime/plugin.hpp"

namespace runtime::opener {

struct Options {
    // Turn qualifying link clicks in every page into `open_url` requests.
    bool open_links_on_click = true;
};

// With no launcher, the platform's own is used.
std::unique_ptr<Plugin> init(Options options = {}, std::unique_ptr<Launcher> launcher = nullptr);

// The address check of `open_url`: nothing when `url` (with `with`) is admitted by the scope,
// otherwise "Not allowed to open url {url}" (+ " with {with}").
std::optional<std::string> check_url(const acl::ResolvedScope& scope, std::string_view url,
                                     const std::optional<std::string>& with);

}  // namespace runtime::opener
