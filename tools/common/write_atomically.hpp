// Writing a generated file beside its destination and renaming it into place, so a failed run
// leaves no half-written source for the build to pick up.
#pragma once

#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/result.hpp"

namespace tools {

// `write` fills the stream; the file appears at `output` only when all of it was written.
template <class Write>
runtime::Status write_atomically(const std::filesystem::path& output, Write&& write) {
    const std::filesystem::path partial = output.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        write(out);
        if (!out.flush())
            return runtime::Error{"cannot write " + partial.string()};
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error)
        return runtime::Error{"cannot write " + output.string() + ": " + error.message()};
    return runtime::ok_status();
}

}  // namespace tools
