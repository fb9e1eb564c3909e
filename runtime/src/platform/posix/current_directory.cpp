#include "plugins/core/current_directory.hpp"

#include <filesystem>

namespace runtime::platform {

Result<std::string> current_directory() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return Error{error.message(), error.value()};
    return folder.string();
}

}  // namespace runtime::platform
