/*
 * Looks up a base directory from the JSON value a page sends, by scanning one constant table. A
 * string is compared with the names and an integer with the numbers, so "appdata" and 14 both find
 * AppData.
 */
#include "plugins/core/base_directory.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace runtime::plugins {
namespace {

// The numbers are the ones page scripts send; the names are what they stand for.
constexpr std::array<BaseDirectory, 23> kBaseDirectories = {{
    {"Audio", 1, std::nullopt},
    {"Cache", 2, Folder::Cache},
    {"Config", 3, Folder::Config},
    {"Data", 4, Folder::Data},
    {"LocalData", 5, Folder::LocalData},
    {"Document", 6, std::nullopt},
    {"Download", 7, std::nullopt},
    {"Picture", 8, std::nullopt},
    {"Public", 9, std::nullopt},
    {"Video", 10, std::nullopt},
    {"Resource", 11, std::nullopt},
    {"Temp", 12, Folder::Temp},
    {"AppConfig", 13, Folder::AppConfig},
    {"AppData", 14, Folder::AppData},
    {"AppLocalData", 15, Folder::AppLocalData},
    {"AppCache", 16, Folder::AppCache},
    {"AppLog", 17, Folder::AppLog},
    {"Desktop", 18, std::nullopt},
    {"Executable", 19, std::nullopt},
    {"Font", 20, std::nullopt},
    {"Home", 21, Folder::Home},
    {"Runtime", 22, std::nullopt},
    {"Template", 23, std::nullopt},
}};

// Passing both end iterators makes names of different length unequal, so "App" does not match
// "AppData".
bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// The pointer refers to the static table and must not be freed. A found entry can still have no
// folder, as "Audio" does, so callers need to check `folder` as well as null.
const BaseDirectory* find_base_directory(const nlohmann::json& directory) {
    for (const BaseDirectory& entry : kBaseDirectories) {
        if (directory.is_string() && same_name(directory.get_ref<const std::string&>(), entry.name))
            return &entry;
        // Floating-point values are not integers here, so 14.0 finds nothing.
        if (directory.is_number_integer() && directory.get<std::int64_t>() == entry.number)
            return &entry;
    }
    return nullptr;
}

}  // namespace runtime::plugins
