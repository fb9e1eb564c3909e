// The base directories a page may name to `resolve_directory`, by name or by number.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "runtime/platform.hpp"

namespace runtime::plugins {

struct BaseDirectory {
    std::string_view name;         // "AppData"
    int number;                    // 14
    std::optional<Folder> folder;  // nothing: this runtime offers no such folder
};

// By name (compared without regard to case) or number; nothing for any other value.
const BaseDirectory* find_base_directory(const nlohmann::json& directory);

}  // namespace runtime::plugins
