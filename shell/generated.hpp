// Tables the build generates for Zemtora from its capability, front-end folder and icons.
#pragma once

#include "runtime/acl.hpp"
#include "runtime/assets.hpp"
#include "runtime/context.hpp"

namespace generated {
const runtime::acl::ResolvedTable& resolved_table();  // from capabilities/
const runtime::AssetTable& asset_table();             // from ../src
runtime::WindowIcon window_icon();                    // the first image of icons/icon.ico
}  // namespace generated
