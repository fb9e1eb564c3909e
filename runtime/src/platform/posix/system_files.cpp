#include "plugins/core/system_files.hpp"

#include <filesystem>

namespace runtime::platform {

Result<std::string> current_directory() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return Error{error.message(), error.value()};
    return folder.string();
}

std::FILE* open_file_for_reading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

}  // namespace runtime::platform
