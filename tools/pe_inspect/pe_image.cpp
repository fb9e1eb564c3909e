/*
 * Turns the raw bytes of a PE32+ executable into an Image, and the bytes of two resource formats
 * into plain structs. parse_image goes through the headers in file order, since each one gives the
 * position or size of the next, then uses the section table to map the addresses of the resource
 * tree and load configuration to file offsets. The icon group and version decoders work on a
 * resource's data alone and need no Image. Reads go through Reader, whose range test must come
 * before the read it covers. Malformed input comes back as an Error that the caller passes up.
 */
#include "pe_image.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pe {

using runtime::Error;
using runtime::Result;

namespace {

// Bounds-checked little-endian reads over one byte span.
class Reader {
public:
    // Holds a view, not a copy: the bytes must outlive the Reader.
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Subtracts instead of adding offset and count, because a huge count could wrap the sum around
    // and pass. In a 100-byte span, has(96, 4) is true and has(97, 4) is false.
    [[nodiscard]] bool has(std::size_t offset, std::size_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // Does no range test of its own; the caller must have covered the range with has() or an equal
    // check. It starts from the last byte, so the bytes 4D 5A read as 0x5A4D.
    [[nodiscard]] std::uint64_t read(std::size_t offset, std::size_t count) const {
        std::uint64_t value = 0;
        for (std::size_t i = count; i-- > 0;)
            value = (value << 8U) | bytes_[offset + i];
        return value;
    }
    [[nodiscard]] std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(read(offset, 2));
    }
    [[nodiscard]] std::uint32_t u32(std::size_t offset) const {
        return static_cast<std::uint32_t>(read(offset, 4));
    }
    [[nodiscard]] std::uint64_t u64(std::size_t offset) const { return read(offset, 8); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
};

// `units` counts 16-bit units, not bytes, and the caller must already have checked that twice that
// many bytes are there.
std::string narrow_utf16(const Reader& r, std::size_t offset, std::size_t units) {
    // The names here are ASCII; anything else is shown as '?'.
    std::string text;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint16_t unit = r.u16(offset + 2 * i);
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// Maps an address in the loaded image to a file offset, provided all `size` bytes are stored in
// one section. With a section at address 0x3000, raw offset 0x1200 and raw size 0x400, address
// 0x3010 gives 0x1210.
std::optional<std::uint32_t> rva_to_offset(const std::vector<Section>& sections, std::uint32_t rva,
                                           std::uint32_t size) {
    for (const Section& s : sections) {
        // Either size may be the larger one: raw data is padded to the file alignment, while
        // memory can extend past what is stored.
        const std::uint32_t extent = std::max(s.virtual_size, s.raw_size);
        if (rva >= s.virtual_address && rva - s.virtual_address < extent) {
            const std::uint32_t delta = rva - s.virtual_address;
            // The part of a section beyond its raw data has no bytes in the file. With raw size
            // 0x400, a delta of 0x3F0 and a size of 0x20 end at 0x410 and are refused. The sum is
            // 64-bit so that it cannot wrap.
            if (delta + std::uint64_t{size} > s.raw_size)
                return std::nullopt;
            return s.raw_offset + delta;
        }
    }
    return std::nullopt;
}

// Walks the three levels of the resource tree (type, id, language) and appends one Resource per
// leaf to `out`. It keeps references to the caller's reader, sections and list, so it must not
// outlive them.
struct TreeWalk {
    const Reader& file;
    const std::vector<Section>& sections;
    std::uint32_t root = 0;  // file offset of the resource section's root directory
    std::vector<Resource>& out;

    // A clear top bit means the value is a number. A set one means the rest is an offset from the
    // root to a length-prefixed UTF-16 string: with the root at 0x1200, 0x80000010 puts the length
    // at 0x1210 and the text at 0x1212. A name comes back with the number 0.
    Result<std::pair<std::uint32_t, std::string>> entry_name(std::uint32_t raw) const {
        if ((raw & 0x8000'0000U) == 0)
            return std::pair<std::uint32_t, std::string>{raw, {}};
        const std::uint32_t at = root + (raw & 0x7FFF'FFFFU);
        if (!file.has(at, 2))
            return Error{"resource name outside the file"};
        const std::uint16_t units = file.u16(at);
        if (!file.has(at + 2, std::size_t{units} * 2))
            return Error{"resource name outside the file"};
        return std::pair<std::uint32_t, std::string>{0, narrow_utf16(file, at + 2, units)};
    }

    // `current` holds what the levels above have settled. It is passed by value, so one entry's
    // fields do not leak into its siblings. The level limit also ends the recursion when a
    // directory points back to itself.
    runtime::Status walk(std::uint32_t dir_offset, int level, Resource current) const {
        if (level > 2)
            return Error{"resource tree deeper than three levels"};
        const std::uint32_t at = root + dir_offset;
        if (!file.has(at, 16))
            return Error{"resource directory outside the file"};
        // Two counts, named entries and numbered ones, which lie in one run after the 16-byte
        // header. They are added as size_t, so the sum does not wrap at 16 bits.
        const std::size_t count = std::size_t{file.u16(at + 12)} + file.u16(at + 14);
        if (!file.has(at + 16, count * 8))
            return Error{"resource directory entries outside the file"};
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = at + 16 + i * 8;
            auto name = entry_name(file.u32(entry));
            if (!name)
                return name.error();
            Resource next = current;
            // The top bit is tested as well because a name of length zero leaves the text empty
            // but is still a name.
            const bool is_named = !name->second.empty() || (file.u32(entry) & 0x8000'0000U) != 0;
            switch (level) {
                case 0:
                    next.type = name->first;
                    next.type_name = name->second;
                    break;
                case 1:
                    next.id = name->first;
                    next.id_name = name->second;
                    break;
                default:
                    next.language = name->first;
                    break;
            }
            // A name at the type or id level marks all leaves below it, which keeps find() from
            // matching their placeholder 0. A named language does not count.
            next.named = current.named || (level < 2 && is_named);
            const std::uint32_t target = file.u32(entry + 4);
            // The top bit of the target separates a subdirectory from a data entry. Subdirectories
            // may appear only above the language level and data entries only on it, so each leaf
            // has all three parts set.
            if ((target & 0x8000'0000U) != 0) {
                if (level == 2)
                    return Error{"resource tree deeper than three levels"};
                if (auto status = walk(target & 0x7FFF'FFFFU, level + 1, next); !status)
                    return status;
                continue;
            }
            if (level != 2)
                return Error{"resource data entry above the language level"};
            const std::uint32_t leaf = root + target;
            if (!file.has(leaf, 16))
                return Error{"resource data entry outside the file"};
            // Unlike the offsets inside the tree, which count from the root, a leaf gives the
            // address of its data in the loaded image, so it has to go through the section table.
            const std::uint32_t data_rva = file.u32(leaf);
            const std::uint32_t size = file.u32(leaf + 4);
            const auto data_at = rva_to_offset(sections, data_rva, size);
            if (!data_at || !file.has(*data_at, size))
                return Error{"resource data outside the file"};
            const auto bytes = file.bytes().subspan(*data_at, size);
            // Copies the bytes, so a Resource stays valid after the file buffer is gone.
            next.data.assign(bytes.begin(), bytes.end());
            out.push_back(std::move(next));
        }
        return runtime::ok_status();
    }
};

}  // namespace

// Ignores the language and returns the first match in tree order, or null. The pointer leads into
// `resources` and is good only while that vector is unchanged.
const Resource* Image::find(std::uint32_t type, std::uint32_t id) const {
    for (const Resource& r : resources) {
        if (!r.named && r.type == type && r.id == id)
            return &r;
    }
    return nullptr;
}

Result<Image> parse_image(std::span<const std::uint8_t> bytes) {
    const Reader file(bytes);
    Image image;
    // 64 bytes cover the whole DOS header, including the four at 0x3C that are read next.
    if (!file.has(0, 64) || file.u16(0) != 0x5A4D)
        return Error{"not an executable: no MZ header"};
    image.pe_offset = file.u32(0x3C);
    const std::uint32_t pe = image.pe_offset;
    // 24 bytes are the 4-byte signature plus the 20-byte file header, enough for the reads up to
    // pe + 22.
    if (!file.has(pe, 24) || file.u32(pe) != 0x0000'4550)
        return Error{"no PE signature"};
    image.machine = file.u16(pe + 4);
    const std::uint16_t section_count = file.u16(pe + 6);
    const std::uint16_t optional_size = file.u16(pe + 20);
    image.characteristics = file.u16(pe + 22);

    const std::uint32_t opt = pe + 24;
    // 112 bytes is the PE32+ optional header up to the data directories, so the fixed fields below
    // need no further checks.
    if (!file.has(opt, optional_size) || optional_size < 112)
        return Error{"optional header cut short"};
    image.magic = file.u16(opt);
    if (image.magic != kMagicPe32Plus)
        return Error{"not a PE32+ image"};
    image.major_os_version = file.u16(opt + 40);
    image.minor_os_version = file.u16(opt + 42);
    image.major_subsystem_version = file.u16(opt + 48);
    image.minor_subsystem_version = file.u16(opt + 50);
    image.checksum = file.u32(opt + 64);
    image.subsystem = file.u16(opt + 68);
    image.dll_characteristics = file.u16(opt + 70);
    image.stack_reserve = file.u64(opt + 72);
    image.stack_commit = file.u64(opt + 80);
    image.heap_reserve = file.u64(opt + 88);
    image.heap_commit = file.u64(opt + 96);
    const std::uint32_t directory_count = file.u32(opt + 108);
    // Sixteen is the size of the `directories` array. The entries must also fit the declared
    // header: all 16 need 112 + 128 = 240 bytes. Directories the file does not list stay zero and
    // count as absent below.
    if (directory_count > 16 || 112 + std::size_t{directory_count} * 8 > optional_size) {
        return Error{"bad data directory count"};
    }
    for (std::uint32_t i = 0; i < directory_count; ++i) {
        image.directories[i] = {file.u32(opt + 112 + i * 8), file.u32(opt + 116 + i * 8)};
    }

    // The section table follows the declared size of the optional header, not the last directory
    // read.
    const std::uint32_t table = opt + optional_size;
    if (!file.has(table, std::size_t{section_count} * 40))
        return Error{"section table outside the file"};
    for (std::uint16_t i = 0; i < section_count; ++i) {
        const std::uint32_t at = table + i * 40U;
        Section s;
        // A name of exactly eight characters has no terminating zero, so the count has to end the
        // loop too.
        for (std::uint32_t c = 0; c < 8 && bytes[at + c] != 0; ++c)
            s.name.push_back(static_cast<char>(bytes[at + c]));
        s.virtual_size = file.u32(at + 8);
        s.virtual_address = file.u32(at + 12);
        s.raw_size = file.u32(at + 16);
        s.raw_offset = file.u32(at + 20);
        // Checked for each section here, so an offset that rva_to_offset() returns later lies
        // within the file along with its `size` bytes.
        if (!file.has(s.raw_offset, s.raw_size))
            return Error{"section " + s.name + " outside the file"};
        image.sections.push_back(std::move(s));
    }

    if (const DataDirectory rsrc = image.directories[kDirResource]; rsrc.size != 0) {
        const auto root = rva_to_offset(image.sections, rsrc.rva, rsrc.size);
        if (!root)
            return Error{"resource directory outside the sections"};
        // The walker fills image.resources directly, starting at the root directory with an empty
        // Resource.
        const TreeWalk walker{file, image.sections, *root, image.resources};
        if (auto status = walker.walk(0, 0, Resource{}); !status)
            return status.error();
    }

    if (const DataDirectory lc = image.directories[kDirLoadConfig]; lc.size != 0) {
        constexpr std::uint32_t kGuardFlagsOffset = 0x90;
        const auto at = rva_to_offset(image.sections, lc.rva, lc.size);
        // Both the directory entry and the structure's own size field, its first four bytes, must
        // reach past the flags: 0x90 + 4 = 0x94 bytes.
        if (at && lc.size >= kGuardFlagsOffset + 4 && file.u32(*at) >= kGuardFlagsOffset + 4) {
            image.guard_flags = file.u32(*at + kGuardFlagsOffset);
        } else {
            // Zero means there is a load configuration without readable flags; with no load
            // configuration the optional stays empty.
            image.guard_flags = 0;
        }
    }
    return image;
}

// An empty file is not an error here; it gives empty Bytes, which parse_image() then rejects.
Result<Bytes> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error{"cannot read " + path};
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Result<GroupIcon> parse_group_icon(std::span<const std::uint8_t> data) {
    const Reader r(data);
    if (!r.has(0, 6))
        return Error{"icon group shorter than its header"};
    GroupIcon group{r.u16(0), r.u16(2), {}};
    const std::uint16_t count = r.u16(4);
    // The size must match exactly, with no trailing bytes: three entries need 6 + 3 * 14 = 48.
    // This check also covers the direct indexing in the loop.
    if (data.size() != 6 + std::size_t{count} * 14) {
        return Error{"icon group of " + std::to_string(data.size()) + " bytes for " +
                     std::to_string(count) + " entries"};
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + std::size_t{i} * 14;
        group.entries.push_back(GroupIconEntry{data[at], data[at + 1], data[at + 2], data[at + 3],
                                               r.u16(at + 4), r.u16(at + 6), r.u32(at + 8),
                                               r.u16(at + 12)});
    }
    return group;
}

namespace {

// One node of a version block: length, value length, type, key, value, children.
struct VersionNode {
    std::string key;
    std::uint16_t type = 0;
    // A view into the data given to the parser, so nodes must not outlive it; parse_version()
    // copies out what it keeps.
    std::span<const std::uint8_t> value;
    std::uint16_t value_length = 0;  // as written: words for text, bytes for binary
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of four: 70 becomes 72, and 72 stays. Offsets count from the start of
// the whole block, not of the node.
std::size_t align4(std::size_t offset) {
    return (offset + 3U) & ~std::size_t{3};
}

// Parses the node at `at` and, recursively, its children; `end` is the parent's end, which no
// child may cross. Strings sit at depth 3 (root, StringFileInfo, table, string), so the depth
// limit leaves room for them while bounding the recursion.
Result<VersionNode> parse_node(const Reader& r, std::size_t at, std::size_t end, int depth) {
    if (depth > 4)
        return Error{"version block nested too deeply"};
    if (!r.has(at, 6) || at + 6 > end)
        return Error{"version node cut short"};
    const std::uint16_t length = r.u16(at);
    VersionNode node;
    node.value_length = r.u16(at + 2);
    node.type = r.u16(at + 4);
    const std::size_t node_end = at + length;
    // The length covers the 6-byte header, so anything below 6 is invalid. This minimum also makes
    // the child loop move forward each time.
    if (length < 6 || node_end > end)
        return Error{"version node length out of range"};
    std::size_t p = at + 6;
    while (true) {
        if (p + 2 > node_end)
            return Error{"version key not terminated"};
        const std::uint16_t unit = r.u16(p);
        p += 2;
        if (unit == 0)
            break;
        node.key.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    p = align4(p);
    // Type 1 is text, whose length counts 16-bit units: a value length of 6 means 12 bytes. For
    // other types it is already in bytes.
    const std::size_t value_bytes =
        node.type == 1 ? std::size_t{node.value_length} * 2 : node.value_length;
    if (p + value_bytes > node_end)
        return Error{"version value of " + node.key + " out of range"};
    node.value = r.bytes().subspan(p, value_bytes);
    p = align4(p + value_bytes);
    while (p < node_end) {
        auto child = parse_node(r, p, node_end, depth + 1);
        if (!child)
            return child.error();
        const std::uint16_t child_length = r.u16(p);
        node.children.push_back(std::move(child).value());
        // A child's length leaves out the padding after it: one at 40 with length 30 ends at 70,
        // and the next starts at 72.
        p = align4(p + child_length);
    }
    return node;
}

// Stops at the first zero unit, so the terminator and anything after it are dropped; an odd last
// byte is ignored.
std::string text_value(const VersionNode& node) {
    std::string text;
    for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
        const auto unit = static_cast<std::uint16_t>(node.value[i] | (node.value[i + 1] << 8U));
        if (unit == 0)
            break;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

}  // namespace

Result<VersionInfo> parse_version(std::span<const std::uint8_t> data) {
    const Reader r(data);
    auto root = parse_node(r, 0, data.size(), 0);
    if (!root)
        return root.error();
    if (root->key != "VS_VERSION_INFO")
        return Error{"version block key is " + root->key};
    // parse_node() only makes sure the root does not run past the data; here it must fill it
    // exactly.
    if (r.u16(0) != data.size())
        return Error{"version block length does not match the resource size"};
    // 52 bytes are thirteen 32-bit fields, the last at offset 48, so the reads below stay in
    // range.
    if (root->value.size() != 52)
        return Error{"fixed part of " + std::to_string(root->value.size()) + " bytes"};
    const Reader f(root->value);
    VersionInfo info;
    info.fixed.signature = f.u32(0);
    info.fixed.struct_version = f.u32(4);
    // The high half is stored first, so the two words are joined by hand; a single u64() read
    // would swap them.
    info.fixed.file_version = (std::uint64_t{f.u32(8)} << 32U) | f.u32(12);
    info.fixed.product_version = (std::uint64_t{f.u32(16)} << 32U) | f.u32(20);
    info.fixed.flags_mask = f.u32(24);
    info.fixed.flags = f.u32(28);
    info.fixed.os = f.u32(32);
    info.fixed.type = f.u32(36);
    info.fixed.subtype = f.u32(40);
    info.fixed.date = (std::uint64_t{f.u32(44)} << 32U) | f.u32(48);
    for (const VersionNode& block : root->children) {
        // Recorded for unknown blocks too, in file order, so a caller can see which blocks were
        // there.
        info.top_level_keys.push_back(block.key);
        if (block.key == "StringFileInfo") {
            for (const VersionNode& table : block.children) {
                StringTable st{table.key, {}};
                for (const VersionNode& s : table.children)
                    st.strings.emplace_back(s.key, text_value(s));
                info.string_tables.push_back(std::move(st));
            }
        } else if (block.key == "VarFileInfo") {
            for (const VersionNode& var : block.children) {
                if (var.key != "Translation")
                    continue;
                const Reader v(var.value);
                // Each translation takes four bytes; a shorter remainder at the end is skipped.
                for (std::size_t i = 0; i + 4 <= var.value.size(); i += 4)
                    info.translations.emplace_back(v.u16(i), v.u16(i + 2));
            }
        }
    }
    return info;
}

std::string version_text(std::uint64_t packed) {
    return std::to_string((packed >> 48U) & 0xFFFFU) + "." +
           std::to_string((packed >> 32U) & 0xFFFFU) + "." +
           std::to_string((packed >> 16U) & 0xFFFFU) + "." + std::to_string(packed & 0xFFFFU);
}

}  // namespace pe
