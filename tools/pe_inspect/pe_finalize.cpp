// pe_finalize <file.exe>
// The post-link step of the Windows edition. GNU ld writes a header checksum and marks the image
// "line numbers / local symbols / debug information stripped"; none of that means anything to
// the loader. This clears the three informational characteristic bits and sets the checksum to 0,
// in place, and refuses files that are not PE32+ images.
#include <exception>
#include <fstream>
#include <iostream>

#include "pe_image.hpp"

namespace {
constexpr std::uint16_t kLineNumbersStripped = 0x0004;
constexpr std::uint16_t kLocalSymbolsStripped = 0x0008;
constexpr std::uint16_t kDebugStripped = 0x0200;
}  // namespace

namespace {

int run_tool(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pe_finalize <file.exe>\n";
        return 2;
    }
    auto bytes = pe::read_file(argv[1]);
    if (!bytes) {
        std::cerr << "pe_finalize: " << bytes.error().message << '\n';
        return 1;
    }
    auto image = pe::parse_image(*bytes);
    if (!image) {
        std::cerr << "pe_finalize: " << argv[1] << ": " << image.error().message << '\n';
        return 1;
    }
    const auto characteristics = static_cast<std::uint16_t>(
        image->characteristics & ~(kLineNumbersStripped | kLocalSymbolsStripped | kDebugStripped));
    auto put = [&](std::uint32_t offset, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            (*bytes)[offset + static_cast<std::uint32_t>(i)] =
                static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(pe::characteristics_offset(image->pe_offset), characteristics, 2);
    put(pe::checksum_offset(image->pe_offset), 0, 4);

    std::ofstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    if (!out) {
        std::cerr << "pe_finalize: cannot write " << argv[1] << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

// The library and the file system can still throw (memory, a path the system refuses): the build
// gets a message and an exit code, not an abort.
int main(int argc, char** argv) {
    try {
        return run_tool(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "pe_finalize: " << error.what() << '\n';
        return 1;
    }
}
