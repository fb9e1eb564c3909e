// The engine's fixed-runtime mode: the runtime ships next to the executable, and the engine finds
// it through its own variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, set to the executable's folder
// joined with the configured path. In every other mode nothing is set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/config.hpp"
#include "runtime/result.hpp"

namespace runtime::win32 {

Status point_engine_at_fixed_runtime(const BundleConfig& bundle);

// The variable's value in this process, if set.
std::optional<std::string> engine_runtime_folder_variable();

// `path` joined to `folder` the way Windows reads it: a path with a drive or a network share stands
// on its own, a path from the root keeps the folder's drive or share, any other goes below the
// folder.
std::wstring join_path(std::wstring_view folder, std::wstring_view path);

}  // namespace runtime::win32
