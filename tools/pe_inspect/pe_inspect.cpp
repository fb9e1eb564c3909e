// pe_inspect <file.exe>
// pe_inspect <file.exe> --icon-rgba <id> <out-file>
// Prints what a person checks in a Windows executable: the header figures, the data directories,
// the sections and every resource with its decoded content (icon group, version block, manifest,
// icon images). The tests read the same facts through the pe_image library. The second form
// writes the pixels of RT_ICON <id> as straight RGBA, rows top to bottom.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "pe_image.hpp"
#include "png_file.hpp"

namespace {

// Formats a value as lower-case hexadecimal with a 0x prefix and no padding, so 0 gives "0x0" and
// 1033 gives "0x409". The longest result is 2 prefix characters, 16 digits and the terminator, 19
// in all, which fits the buffer.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Labels just the four types that print_resource decodes; the number itself is printed beside the
// label, so "other" loses nothing.
const char* type_name(std::uint32_t type) {
    switch (type) {
        case pe::kRtIcon:
            return "RT_ICON";
        case pe::kRtGroupIcon:
            return "RT_GROUP_ICON";
        case pe::kRtVersion:
            return "RT_VERSION";
        case pe::kRtManifest:
            return "RT_MANIFEST";
        default:
            return "other";
    }
}

// Prints one summary line, then indented details chosen by type. A non-empty name is printed in
// quotes, otherwise the number is used: an icon with id 1 and 1128 bytes in language 1033 gives
// "resource 3 (RT_ICON) id 1 language 1033: 1128 bytes". Content that fails to decode is reported
// in place and does not stop the listing or change the exit code.
void print_resource(const pe::Resource& r) {
    std::cout << "resource "
              << (r.type_name.empty() ? std::to_string(r.type) : '"' + r.type_name + '"') << " ("
              << type_name(r.type) << ") id "
              << (r.id_name.empty() ? std::to_string(r.id) : '"' + r.id_name + '"') << " language "
              << r.language << ": " << r.data.size() << " bytes\n";
    // With this flag set the summary line is the whole output, so none of the decoders below sees
    // the data.
    if (r.named)
        return;
    if (r.type == pe::kRtIcon) {
        // An icon image that decode_png rejects, for instance one without the PNG signature, is
        // listed with the decoder's message.
        if (auto png = pe::decode_png(r.data)) {
            // The int{} conversions matter: a std::uint8_t sent to a stream is written as a
            // character, so a depth of 8 would come out as a backspace.
            std::cout << "  PNG " << png->width << "x" << png->height << " depth "
                      << int{png->bit_depth} << " colour type " << int{png->color_type}
                      << " interlace " << int{png->interlace} << " chunks";
            for (const auto& c : png->chunks)
                std::cout << ' ' << c;
            std::cout << '\n';
        } else {
            std::cout << "  not a PNG: " << png.error().message << '\n';
        }
    } else if (r.type == pe::kRtGroupIcon) {
        // The entries are printed as stored and are not checked against the RT_ICON resources.
        // Comparing an entry's id and bytes with the matching icon's summary line is left to the
        // reader.
        if (auto group = pe::parse_group_icon(r.data)) {
            std::cout << "  reserved " << group->reserved << " type " << group->type << " count "
                      << group->entries.size() << '\n';
            for (const auto& e : group->entries) {
                // In the icon format one byte holds each dimension and 0 stands for 256, so an
                // entry shown as 0x0 is a 256 by 256 image.
                std::cout << "  entry " << int{e.width} << "x" << int{e.height} << " colours "
                          << int{e.color_count} << " reserved " << int{e.reserved} << " planes "
                          << e.planes << " bits " << e.bit_count << " bytes " << e.bytes << " id "
                          << e.id << '\n';
            }
        } else {
            std::cout << "  " << group.error().message << '\n';
        }
    } else if (r.type == pe::kRtVersion) {
        // The fixed figures come first, then the string tables, then the translation pairs.
        // Flag-like values are in hexadecimal, while type, subtype and date are plain numbers.
        if (auto v = pe::parse_version(r.data)) {
            const auto& f = v->fixed;
            std::cout << "  signature " << hex(f.signature) << " struct " << hex(f.struct_version)
                      << " file " << pe::version_text(f.file_version) << " product "
                      << pe::version_text(f.product_version) << " mask " << hex(f.flags_mask)
                      << " flags " << hex(f.flags) << " os " << hex(f.os) << " type " << f.type
                      << " subtype " << f.subtype << " date " << f.date << '\n';
            for (const auto& table : v->string_tables) {
                std::cout << "  table " << table.key << '\n';
                for (const auto& [key, value] : table.strings)
                    std::cout << "    " << key << " = \"" << value << "\"\n";
            }
            // A translation pairs a language with a code page; US English with Unicode text prints
            // as "0x409 0x4b0".
            for (const auto& [language, code_page] : v->translations) {
                std::cout << "  translation " << hex(language) << " " << hex(code_page) << '\n';
            }
        } else {
            std::cout << "  " << v.error().message << '\n';
        }
    } else if (r.type == pe::kRtManifest) {
        // The bytes are written out unchanged, with no parsing or conversion, so what appears is
        // exactly what the resource holds.
        std::cout << "  " << std::string(r.data.begin(), r.data.end()) << '\n';
    }
}

}  // namespace

int write_icon_rgba(const pe::Image& image, const std::string& id_text, const char* out_path) {
    // std::stoul throws when the text does not start with a number, and the handler in main turns
    // that into a message and exit code 1.
    const pe::Resource* icon =
        image.find(pe::kRtIcon, static_cast<std::uint32_t>(std::stoul(id_text)));
    if (icon == nullptr) {
        std::cerr << "pe_inspect: no RT_ICON " << id_text << '\n';
        return 1;
    }
    // Lookup and decoding come before the output file is opened, because opening truncates it. A
    // wrong id or an undecodable icon therefore leaves an existing file untouched.
    auto png = pe::decode_png(icon->data);
    if (!png) {
        std::cerr << "pe_inspect: RT_ICON " << id_text << ": " << png.error().message << '\n';
        return 1;
    }
    std::ofstream out(out_path, std::ios::binary);
    // Raw pixels with no header, four bytes each, so a 32 by 32 icon makes 4096 bytes. If the open
    // failed, the stream is still in a failed state here and the function returns 1.
    out.write(reinterpret_cast<const char*>(png->rgba.data()),
              static_cast<std::streamsize>(png->rgba.size()));
    return out ? 0 : 1;
}

namespace {

// Returns 2 for a wrong command line and 1 when the file cannot be read or parsed. Parsing comes
// before the choice of mode, so both forms need a file that parse_image accepts.
int inspect(int argc, char** argv) {
    // The argument count is tested first, so argv[2] is read only when it exists. Leaving out the
    // output file gives argc 4, which matches neither form and prints the usage text.
    const bool extract = argc == 5 && std::string(argv[2]) == "--icon-rgba";
    if (argc != 2 && !extract) {
        std::cerr << "usage: pe_inspect <file.exe> [--icon-rgba <id> <out-file>]\n";
        return 2;
    }
    auto bytes = pe::read_file(argv[1]);
    if (!bytes) {
        std::cerr << "pe_inspect: " << bytes.error().message << '\n';
        return 1;
    }
    auto image = pe::parse_image(*bytes);
    if (!image) {
        std::cerr << "pe_inspect: " << argv[1] << ": " << image.error().message << '\n';
        return 1;
    }
    if (extract)
        return write_icon_rgba(*image, argv[3], argv[4]);
    const pe::Image& i = *image;
    std::cout << "machine " << hex(i.machine) << " magic " << hex(i.magic) << " characteristics "
              << hex(i.characteristics) << "\nsubsystem " << i.subsystem << " "
              << i.major_subsystem_version << "." << i.minor_subsystem_version << " os "
              << i.major_os_version << "." << i.minor_os_version << "\ndll characteristics "
              << hex(i.dll_characteristics) << "\nstack " << hex(i.stack_reserve) << "/"
              << hex(i.stack_commit) << " heap " << hex(i.heap_reserve) << "/" << hex(i.heap_commit)
              << "\nchecksum " << hex(i.checksum) << '\n';
    // The position in this table is the directory's index in the PE optional header, so the order
    // must not change: index 2 is the resource directory and index 9 is TLS.
    static constexpr const char* kDirectoryNames[16] = {"export",
                                                        "import",
                                                        "resource",
                                                        "exception",
                                                        "security",
                                                        "base relocation",
                                                        "debug",
                                                        "architecture",
                                                        "global pointer",
                                                        "TLS",
                                                        "load configuration",
                                                        "bound import",
                                                        "import address",
                                                        "delay import",
                                                        "CLR runtime",
                                                        "reserved"};
    for (std::size_t d = 0; d < i.directories.size(); ++d) {
        // Empty directories are skipped, but d still counts them, which keeps each name matched to
        // its slot.
        if (i.directories[d].size != 0) {
            std::cout << "directory " << kDirectoryNames[d] << " rva " << hex(i.directories[d].rva)
                      << " size " << i.directories[d].size << '\n';
        }
    }
    // Tests for presence, not for the value: flags that are present but zero still print as 0x0.
    if (i.guard_flags)
        std::cout << "guard flags " << hex(*i.guard_flags) << '\n';
    for (const auto& s : i.sections) {
        std::cout << "section " << s.name << " rva " << hex(s.virtual_address) << " size "
                  << s.virtual_size << '\n';
    }
    for (const auto& r : i.resources)
        print_resource(r);
    return 0;
}

}  // namespace

// The library and the file system can still throw (memory, a path the system refuses): the caller
// gets a message and an exit code, not an abort.
int main(int argc, char** argv) {
    try {
        return inspect(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "pe_inspect: " << error.what() << '\n';
        return 1;
    }
}
