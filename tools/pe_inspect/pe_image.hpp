// A reader for PE32+ executables: the headers, the data directories and the resource tree, plus
// decoders for the resource formats the Windows edition carries (icon group, version block).
// Host-side only; it trusts nothing in the file and reports what it cannot read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace pe {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;

inline constexpr std::uint16_t kFileExecutableImage = 0x0002;
inline constexpr std::uint16_t kFileLargeAddressAware = 0x0020;

inline constexpr std::uint16_t kDllHighEntropyVa = 0x0020;
inline constexpr std::uint16_t kDllDynamicBase = 0x0040;
inline constexpr std::uint16_t kDllNxCompat = 0x0100;
inline constexpr std::uint16_t kDllGuardCf = 0x4000;
inline constexpr std::uint16_t kDllTerminalServerAware = 0x8000;

inline constexpr std::uint16_t kSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kSubsystemWindowsCui = 3;

enum Directory : std::size_t {
    kDirExport = 0,
    kDirImport = 1,
    kDirResource = 2,
    kDirException = 3,
    kDirSecurity = 4,
    kDirBaseReloc = 5,
    kDirDebug = 6,
    kDirTls = 9,
    kDirLoadConfig = 10,
};

inline constexpr std::uint32_t kRtIcon = 3;
inline constexpr std::uint32_t kRtGroupIcon = 14;
inline constexpr std::uint32_t kRtVersion = 16;
inline constexpr std::uint32_t kRtManifest = 24;

struct DataDirectory {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
};

struct Section {
    std::string name;
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
};

// One leaf of the resource tree. Named types or ids (strings instead of numbers) are kept by
// their text with `named` set; this program uses numbers only.
struct Resource {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::uint32_t language = 0;
    std::string type_name;
    std::string id_name;
    bool named = false;
    Bytes data;
};

struct Image {
    // File header.
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint32_t pe_offset = 0;  // of the "PE\0\0" signature
    // Optional header.
    std::uint16_t magic = 0;
    std::uint16_t major_os_version = 0;
    std::uint16_t minor_os_version = 0;
    std::uint16_t major_subsystem_version = 0;
    std::uint16_t minor_subsystem_version = 0;
    std::uint32_t checksum = 0;
    std::uint16_t subsystem = 0;
    std::uint16_t dll_characteristics = 0;
    std::uint64_t stack_reserve = 0;
    std::uint64_t stack_commit = 0;
    std::uint64_t heap_reserve = 0;
    std::uint64_t heap_commit = 0;
    std::array<DataDirectory, 16> directories{};
    std::vector<Section> sections;
    std::vector<Resource> resources;
    // The load configuration's guard flags, when the image has one.
    std::optional<std::uint32_t> guard_flags;

    [[nodiscard]] const Resource* find(std::uint32_t type, std::uint32_t id) const;
};

// File offsets of the two header fields the post-link step rewrites.
inline constexpr std::uint32_t characteristics_offset(std::uint32_t pe_offset) {
    return pe_offset + 4 + 18;
}
inline constexpr std::uint32_t checksum_offset(std::uint32_t pe_offset) {
    return pe_offset + 4 + 20 + 64;
}

runtime::Result<Image> parse_image(std::span<const std::uint8_t> file);
runtime::Result<Bytes> read_file(const std::string& path);

// RT_GROUP_ICON: a 6-byte header and one 14-byte entry per image.
struct GroupIconEntry {
    std::uint8_t width = 0;  // 0 means 256
    std::uint8_t height = 0;
    std::uint8_t color_count = 0;
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t bytes = 0;
    std::uint16_t id = 0;
};
struct GroupIcon {
    std::uint16_t reserved = 0;
    std::uint16_t type = 0;
    std::vector<GroupIconEntry> entries;
};
runtime::Result<GroupIcon> parse_group_icon(std::span<const std::uint8_t> data);

// RT_VERSION: the fixed part, the string tables and the translations.
struct FixedFileInfo {
    std::uint32_t signature = 0;
    std::uint32_t struct_version = 0;
    std::uint64_t file_version = 0;  // high word first: 0x0000'0001'0000'0000 is 0.1.0.0
    std::uint64_t product_version = 0;
    std::uint32_t flags_mask = 0;
    std::uint32_t flags = 0;
    std::uint32_t os = 0;
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint64_t date = 0;
};
struct StringTable {
    std::string key;                                           // "000004b0"
    std::vector<std::pair<std::string, std::string>> strings;  // in file order
};
struct VersionInfo {
    FixedFileInfo fixed;
    std::vector<StringTable> string_tables;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
    std::vector<std::string> top_level_keys;  // "StringFileInfo", "VarFileInfo"
};
runtime::Result<VersionInfo> parse_version(std::span<const std::uint8_t> data);

std::string version_text(std::uint64_t packed);  // "0.1.0.0"

}  // namespace pe
