// resource_script <shell-dir> <template.rc.in> <manifest> <out-dir>
// Writes <out-dir>/resources.rc for the Windows edition from the template, filled in from the
// program's configuration record (product name, version, identifier) and from the ".ico" entry
// of its icon list: every image of the icon file becomes an RT_ICON (ids from 1, in the file's
// order) and the group entries go to an RT_GROUP_ICON data file beside the script.
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config.hpp"
#include "pe_image.hpp"
#include "runtime/semver.hpp"

namespace {

using runtime::Error;
using runtime::Result;

// One image of the icon file. entry.id ties together the icon_<id>.png file, the RT_ICON line in
// the script and the group entry, so all three must use the same number.
struct IconImage {
    pe::GroupIconEntry entry;
    pe::Bytes data;
};

// Reads count bytes, at most 4, as a little-endian number, starting from the highest: 0x10 0x27
// becomes 0x27, then 0x2710, which is 10000. There is no bounds check, so the caller must have
// checked the size.
std::uint32_t le(const pe::Bytes& b, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8U) | b[at + static_cast<std::size_t>(i)];
    return value;
}

// An icon file is a 6-byte header (0, type 1, image count), 16 bytes for each directory entry, and
// then the image data. Any bad entry fails the whole file, so no partial list is returned.
Result<std::vector<IconImage>> split_icon_file(const pe::Bytes& ico) {
    if (ico.size() < 6 || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1)
        return Error{"not an icon file"};
    const std::uint32_t count = le(ico, 4, 2);
    // Makes the directory reads in the loop valid: three images need at least 6 + 48 = 54 bytes.
    if (count == 0 || ico.size() < 6 + std::size_t{count} * 16)
        return Error{"icon directory cut short"};
    std::vector<IconImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + std::size_t{i} * 16;
        const std::uint32_t size = le(ico, at + 8, 4);
        const std::uint32_t offset = le(ico, at + 12, 4);
        // Compares by subtraction because offset + size is 32-bit arithmetic and could wrap to a
        // small number. The first test keeps the subtraction from going below zero.
        if (offset > ico.size() || size > ico.size() - offset)
            return Error{"icon image outside the file"};
        IconImage image;
        // The first eight bytes carry over unchanged. The file's data offset means nothing inside
        // an executable, so the group entry holds a resource id instead, counted from 1.
        image.entry = {ico[at],
                       ico[at + 1],
                       ico[at + 2],
                       ico[at + 3],
                       static_cast<std::uint16_t>(le(ico, at + 4, 2)),
                       static_cast<std::uint16_t>(le(ico, at + 6, 2)),
                       size,
                       static_cast<std::uint16_t>(i + 1)};
        image.data.assign(ico.begin() + offset, ico.begin() + offset + size);
        images.push_back(std::move(image));
    }
    return images;
}

// Builds the RT_GROUP_ICON data: a 6-byte header and 14 bytes per image, so three images give 48
// bytes. Entries are 2 bytes shorter than in the icon file because a 2-byte id replaces the 4-byte
// offset.
pe::Bytes group_icon(const std::vector<IconImage>& images) {
    pe::Bytes out;
    // Appends the low count bytes of value, lowest first: put(0x0102, 2) adds 0x02, then 0x01.
    auto put = [&out](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put(0, 2);
    put(1, 2);
    put(static_cast<std::uint32_t>(images.size()), 2);
    for (const IconImage& image : images) {
        const auto& e = image.entry;
        out.insert(out.end(), {e.width, e.height, e.color_count, e.reserved});
        put(e.planes, 2);
        put(e.bit_count, 2);
        put(e.bytes, 4);
        put(e.id, 2);
    }
    return out;
}

// A text inside a resource-script string: quotes doubled, backslashes escaped.
std::string rc_string(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\\')
            out += "\\\\";
        else
            out.push_back(c);
    }
    return out;
}

// The organisation label of a reverse-domain identifier: "com.zemtora.desktop" → "zemtora".
std::string company_name(std::string_view identifier) {
    const auto first = identifier.find('.');
    if (first == std::string_view::npos)
        return std::string(identifier);
    // For "org.example.app" the dots are at 3 and 11, so 7 characters are taken from position 4.
    // With a single dot, everything after it is the label.
    const auto second = identifier.find('.', first + 1);
    return std::string(identifier.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

// The search resumes after the inserted value, so a value that contains the field's own name
// cannot cause an endless loop. The field must not be empty.
void replace_all(std::string& text, std::string_view field, std::string_view value) {
    for (auto at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size())) {
        text.replace(at, field.size(), value);
    }
}

// Binary mode keeps Windows from expanding newline bytes, which would corrupt the image and group
// data. The directory must already exist, as opening a stream does not create it.
bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int fail(const std::string& message) {
    std::cerr << "resource_script: " << message << '\n';
    return 1;
}

}  // namespace

namespace {

// Writes the icon images and the group file first and resources.rc last, so a failure on the way
// leaves this run's script unwritten, though icon files may already be there.
int run_tool(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: resource_script <shell-dir> <template.rc.in> <manifest> <out-dir>\n";
        return 2;
    }
    const std::string shell_dir = argv[1];
    const std::string out_dir = argv[4];

    auto config = zemtora::shell_config();
    if (!config)
        return fail("configuration: " + config.error().message);
    const std::string product = config->product_name.value_or("");
    const std::string version_text = config->version.value_or("");
    const auto version = runtime::parse_semver(version_text);
    if (!version)
        return fail("invalid version `" + version_text + "`");

    std::string ico_path;
    // The loop does not stop at the first match, so with several .ico entries the last one is
    // used. Paths are taken relative to the shell directory.
    for (const auto& icon : config->bundle.icons) {
        if (icon.ends_with(".ico"))
            ico_path = shell_dir + "/" + icon;
    }
    if (ico_path.empty())
        return fail("the icon list names no .ico file");
    auto ico = pe::read_file(ico_path);
    if (!ico)
        return fail(ico.error().message);
    auto images = split_icon_file(*ico);
    if (!images)
        return fail(ico_path + ": " + images.error().message);

    std::ostringstream icon_lines;
    for (const IconImage& image : *images) {
        const std::string file = out_dir + "/icon_" + std::to_string(image.entry.id) + ".png";
        if (!write_file(file, std::string(image.data.begin(), image.data.end())))
            return fail("cannot write " + file);
        // 3 is the resource type number of RT_ICON, so image 1 gives a line such as: 1 3
        // "out/icon_1.png". The path goes through rc_string because backslashes are escapes in a
        // script string.
        icon_lines << image.entry.id << " 3 \"" << rc_string(file) << "\"\n";
    }
    const std::string group_file = out_dir + "/icon_group.bin";
    const pe::Bytes group = group_icon(*images);
    if (!write_file(group_file, std::string(group.begin(), group.end())))
        return fail("cannot write " + group_file);

    auto script = pe::read_file(argv[2]);
    if (!script)
        return fail(script.error().message);
    std::string text(script->begin(), script->end());
    // Each pass scans the whole text, including values put in by earlier passes. @VERSION@ cannot
    // match inside @VERSION_COMMAS@, since the closing sign is part of the search.
    replace_all(text, "@ICON_RESOURCES@", icon_lines.str());
    replace_all(text, "@ICON_GROUP_FILE@", rc_string(group_file));
    replace_all(text, "@MANIFEST_FILE@", rc_string(argv[3]));
    // Windows file versions have four numeric parts, so 1.4.2 becomes 1,4,2,0. A pre-release
    // suffix appears only in the @VERSION@ text.
    replace_all(text, "@VERSION_COMMAS@",
                std::to_string(version->major) + "," + std::to_string(version->minor) + "," +
                    std::to_string(version->patch) + ",0");
    replace_all(text, "@VERSION@", rc_string(version_text));
    replace_all(text, "@PRODUCT_NAME@", rc_string(product));
    replace_all(text, "@COMPANY_NAME@", rc_string(company_name(config->identifier)));
    // A field left over is a typo in the template.
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        // Looks for capitals or underscores closed by another sign: "@PRODUCT_NAM@" is reported,
        // while "a@b" and "@@" pass. Inserted values are scanned too, so a product name containing
        // such a pattern also stops the build.
        const auto end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
        if (end != std::string::npos && end > at + 1 && text[end] == '@') {
            return fail("unknown template field " + text.substr(at, end - at + 1));
        }
    }
    const std::string rc_file = out_dir + "/resources.rc";
    if (!write_file(rc_file, text))
        return fail("cannot write " + rc_file);
    return 0;
}

}  // namespace

// The library and the file system can still throw (memory, a path the system refuses): the build
// gets a message and an exit code, not an abort.
int main(int argc, char** argv) {
    try {
        return run_tool(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "resource_script: " << error.what() << '\n';
        return 1;
    }
}
