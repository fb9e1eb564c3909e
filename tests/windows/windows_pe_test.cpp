// The built zemtora.exe, read byte for byte: image header, the nine resources and their
// contents, against the figures the Windows edition promises. The executable comes from the
// cross build in ZEMTORA_WINDOWS_BUILD_DIR; without it the tests are skipped, unless
// ZEMTORA_REQUIRE_WINDOWS=1 makes that a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "generated.hpp"
#include "pe_image.hpp"
#include "png_file.hpp"

namespace {

// Checks the finished executable as a file, without running it. The suite set-up reads the bytes
// once and parses them into one shared image; each test then compares a part of the headers,
// imports or resources with fixed expected values. Tests that need more than the parsed image,
// such as the import names, the size and the text markers, go back to the raw bytes. The set-up
// before each test skips or fails it when there is no image, so the test bodies use the image
// without a null check.
class ZemtoraExe : public ::testing::Test {
protected:
    // The order matters. The path is stored before the existence check because SetUp names it in
    // its messages, and the image pointer is set last, so a non-null pointer means that bytes and
    // image are both ready.
    static void SetUpTestSuite() {
        const char* dir = std::getenv("ZEMTORA_WINDOWS_BUILD_DIR");
        path_ = std::string(dir != nullptr ? dir : "") + "/shell/zemtora.exe";
        if (!std::filesystem::exists(path_))
            return;
        auto bytes = pe::read_file(path_);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        bytes_ = *bytes;
        auto parsed = pe::parse_image(*bytes);
        ASSERT_TRUE(parsed.ok()) << path_ << ": " << parsed.error().message;
        image_ = new pe::Image(std::move(parsed).value());
    }
    // Deleting null is harmless when no image was loaded. The reset to null lets a repeated run of
    // the suite start as the first one did, without a dangling pointer that SetUp would take for a
    // loaded image.
    static void TearDownTestSuite() {
        delete image_;
        image_ = nullptr;
    }
    // Googletest does not run a test's body after a fatal failure or a skip in SetUp. That is what
    // lets every test dereference the image pointer directly.
    void SetUp() override {
        if (image_ != nullptr)
            return;
        const char* required = std::getenv("ZEMTORA_REQUIRE_WINDOWS");
        // Only the exact text "1" turns the skip into a failure. FAIL returns from SetUp, so the
        // skip below is not reached as well.
        if (required != nullptr && std::string(required) == "1")
            FAIL() << path_ << " was not built";
        GTEST_SKIP() << path_ << " not built (run scripts/test-windows)";
    }
    // Throws instead of returning null, so a missing resource ends the one test with a message
    // naming type and id. The reference points into the shared image and stays valid until the
    // suite is torn down.
    static const pe::Resource& resource(std::uint32_t type, std::uint32_t id) {
        const pe::Resource* found = image_->find(type, id);
        if (found == nullptr)
            throw std::runtime_error("resource " + std::to_string(type) + "/" + std::to_string(id) +
                                     " missing");
        return *found;
    }

    // The names of the DLLs the import directory lists (dir = kDirImport), or those of the
    // delay-load directory (13).
    static std::vector<std::string> imported_dlls(std::size_t dir) {
        // Turns an address in the loaded image into an offset in the file. With a section at
        // virtual address 0x1000 and raw offset 0x400, RVA 0x1234 gives 0x400 + 0x234 = 0x634. An
        // address outside every section gives no value.
        const auto at = [](std::uint32_t rva) -> std::optional<std::size_t> {
            for (const pe::Section& section : image_->sections) {
                if (rva >= section.virtual_address &&
                    rva <
                        section.virtual_address + std::max(section.virtual_size, section.raw_size))
                    return section.raw_offset + (rva - section.virtual_address);
            }
            return std::nullopt;
        };
        // Reads a little-endian number from its highest byte down: 78 56 34 12 becomes 0x12345678.
        // The checked access throws at the end of the file instead of reading past it.
        const auto u32 = [](std::size_t offset) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | bytes_.at(offset + i);
            return value;
        };
        std::vector<std::string> names;
        const pe::DataDirectory directory = image_->directories[dir];
        // An absent directory is an ordinary result, an empty list, which is what the delay-load
        // check expects.
        if (directory.size == 0)
            return names;
        const auto start = at(directory.rva);
        if (!start)
            throw std::runtime_error("import directory outside every section");
        // Import descriptors are 20 bytes (name RVA at 12), delay-load ones 32 (name RVA at 4).
        const std::size_t size = dir == pe::kDirImport ? 20 : 32;
        const std::size_t name_at = dir == pe::kDirImport ? 12 : 4;
        // The table ends at the first descriptor whose name RVA is zero; the directory's size
        // field is not used as the limit.
        for (std::size_t entry = *start; u32(entry + name_at) != 0; entry += size) {
            const auto name = at(u32(entry + name_at));
            if (!name)
                throw std::runtime_error("import name outside every section");
            std::string text;
            // Windows ignores case in DLL names, so they are lowered here and callers must search
            // for lower-case text: "KERNEL32.dll" is found as "kernel32.dll". The unchecked read
            // is covered by the loop condition, which has just checked the same index.
            for (std::size_t i = *name; bytes_.at(i) != 0; ++i)
                text += static_cast<char>(std::tolower(bytes_[i]));
            names.push_back(text);
        }
        return names;
    }

    static inline std::string path_;
    static inline pe::Bytes bytes_;
    // Static, because googletest builds a new fixture object for each test while the parsed image
    // has to outlive them all. Null stands for "no image loaded".
    static inline pe::Image* image_ = nullptr;
};

TEST_F(ZemtoraExe, ImageIsAnX64GuiExecutableWithTheAgreedSettings) {
    const pe::Image& i = *image_;
    EXPECT_EQ(i.machine, pe::kMachineAmd64);
    EXPECT_EQ(i.magic, pe::kMagicPe32Plus);
    // Equality, not a mask test, so any extra bit fails, including the three "stripped" bits that
    // pe_finalize clears.
    EXPECT_EQ(i.characteristics, pe::kFileExecutableImage | pe::kFileLargeAddressAware)
        << "exactly these two flags";
    EXPECT_EQ(i.subsystem, pe::kSubsystemWindowsGui)
        << "a console subsystem would open a console window";
    EXPECT_EQ(i.major_subsystem_version, 6);
    EXPECT_EQ(i.minor_subsystem_version, 0);
    EXPECT_EQ(i.major_os_version, 6);
    EXPECT_EQ(i.minor_os_version, 0);
    EXPECT_EQ(i.dll_characteristics, pe::kDllDynamicBase | pe::kDllHighEntropyVa |
                                         pe::kDllNxCompat | pe::kDllTerminalServerAware)
        << "no control-flow guard, nothing else";
    // Reservations of 1 MiB with one 4 KiB page committed at first. The stack figure is also the
    // default for threads created without a size of their own.
    EXPECT_EQ(i.stack_reserve, 0x100000U);
    EXPECT_EQ(i.stack_commit, 0x1000U);
    EXPECT_EQ(i.heap_reserve, 0x100000U);
    EXPECT_EQ(i.heap_commit, 0x1000U);
    // Zero is what pe_finalize writes, so a checksum left by the linker shows that this step did
    // not run on the file.
    EXPECT_EQ(i.checksum, 0U);
    EXPECT_EQ(i.directories[pe::kDirSecurity].size, 0U) << "no signature";
    EXPECT_EQ(i.directories[pe::kDirDebug].size, 0U) << "no debug directory";
    // An image without guard flags counts as zero and passes.
    EXPECT_EQ(i.guard_flags.value_or(0) & 0x100U, 0U) << "no control-flow guard instrumentation";
}

TEST_F(ZemtoraExe, ImportsNothingFromTheWebview2LoaderWhichItLoadsAtRunTime) {
    const auto imported = imported_dlls(pe::kDirImport);
    // This and the kernel32 check keep the test from passing idly: an empty or misread list would
    // also lack the loader.
    EXPECT_FALSE(imported.empty());
    EXPECT_NE(std::find(imported.begin(), imported.end(), "kernel32.dll"), imported.end());
    EXPECT_EQ(std::find(imported.begin(), imported.end(), "webview2loader.dll"), imported.end());
    EXPECT_TRUE(imported_dlls(13).empty()) << "no delay-loaded DLLs either";
}

// The shipped program, WebView2 binding included, is at most 2,000,000 bytes. What overran it
// before was libstdc++ linked in whole pieces: any file stream or std::filesystem use brings its
// entire locale, stream and filesystem code (800 KB), the floating-point to_chars its tables
// (170 KB).
TEST_F(ZemtoraExe, IsAtMostTwoMillionBytes) {
    std::printf("zemtora.exe: %zu bytes\n", bytes_.size());
    EXPECT_LE(bytes_.size(), 2'000'000U);
}

// The stand-in engine of the Windows test programs stays out of the shipped program: neither its
// view's window class nor its error text is in zemtora.exe. The test program that links the
// stand-in carries both, so the markers would be seen if they were there.
TEST_F(ZemtoraExe, CarriesNoTestEngine) {
    // The wide form puts a zero byte after each character, which is UTF-16LE for ASCII text: "St"
    // is searched as 53 00 74 00.
    const auto contains = [](const pe::Bytes& bytes, std::string_view text, bool wide) {
        pe::Bytes needle;
        for (const char c : text) {
            needle.push_back(static_cast<std::uint8_t>(c));
            if (wide)
                needle.push_back(0);
        }
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
    };
    // Two steps up from shell/zemtora.exe lead back to the build directory.
    const std::string test_program =
        std::filesystem::path(path_).parent_path().parent_path().string() +
        "/tests/windows/programs/standin_app.exe";
    const auto test_bytes = pe::read_file(test_program);
    ASSERT_TRUE(test_bytes.ok()) << test_bytes.error().message;
    const struct {
        std::string_view text;
        bool wide;
    } markers[] = {{"StandInWebView", true}, {"failed to create the stand-in web view", false}};
    for (const auto& marker : markers) {
        EXPECT_TRUE(contains(*test_bytes, marker.text, marker.wide))
            << marker.text << " in " << test_program;
        EXPECT_FALSE(contains(bytes_, marker.text, marker.wide)) << marker.text << " in " << path_;
    }
}

TEST_F(ZemtoraExe, CarriesExactlyTheNineResourcesInUsEnglish) {
    // Ids are collected in the order the image lists them, so a missing, extra, repeated or
    // reordered id fails the comparison. The expected lists add up to 6 + 1 + 1 + 1 = 9.
    std::map<std::uint32_t, std::vector<std::uint32_t>> ids;
    for (const pe::Resource& r : image_->resources) {
        EXPECT_FALSE(r.named) << "named resource " << r.type_name << "/" << r.id_name;
        EXPECT_EQ(r.language, 1033U) << "resource " << r.type << "/" << r.id;
        ids[r.type].push_back(r.id);
    }
    const std::map<std::uint32_t, std::vector<std::uint32_t>> expected = {
        {pe::kRtIcon, {1, 2, 3, 4, 5, 6}},
        {pe::kRtGroupIcon, {32512}},
        {pe::kRtVersion, {1}},
        {pe::kRtManifest, {1}}};
    EXPECT_EQ(ids, expected);
}

TEST_F(ZemtoraExe, IconImagesArePlainRgbaPngsInTheGroupsOrder) {
    const unsigned sizes[] = {32, 16, 24, 48, 64, 256};
    for (std::uint32_t id = 1; id <= 6; ++id) {
        SCOPED_TRACE("RT_ICON " + std::to_string(id));
        auto png = pe::decode_png(resource(pe::kRtIcon, id).data);
        ASSERT_TRUE(png.ok()) << png.error().message;
        EXPECT_EQ(png->width, sizes[id - 1]);
        EXPECT_EQ(png->height, sizes[id - 1]);
        EXPECT_EQ(png->bit_depth, 8);
        EXPECT_EQ(png->color_type, 6) << "RGBA";
        EXPECT_EQ(png->interlace, 0);
        // The exact list rules out ancillary chunks, and also image data split over several IDAT
        // chunks, since each would be listed.
        EXPECT_EQ(png->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    }
}

TEST_F(ZemtoraExe, IconGroupListsTheSixImages) {
    const pe::Resource& group_resource = resource(pe::kRtGroupIcon, 32512);
    // A 6-byte header and six 14-byte entries: 6 + 6 * 14 = 90.
    EXPECT_EQ(group_resource.data.size(), 90U);
    auto group = pe::parse_group_icon(group_resource.data);
    ASSERT_TRUE(group.ok()) << group.error().message;
    EXPECT_EQ(group->reserved, 0);
    EXPECT_EQ(group->type, 1);
    ASSERT_EQ(group->entries.size(), 6U);
    const std::uint8_t sizes[] = {32, 16, 24, 48, 64, 0};  // 256 is written as 0
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const pe::GroupIconEntry& e = group->entries[i];
        EXPECT_EQ(e.width, sizes[i]);
        EXPECT_EQ(e.height, sizes[i]);
        EXPECT_EQ(e.color_count, 0);
        EXPECT_EQ(e.reserved, 0);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bit_count, 32);
        EXPECT_EQ(e.id, i + 1);
        // The group repeats each image's byte count, so it must agree with the RT_ICON resource of
        // the same id; entry index 2 goes with icon 3, the 24-pixel one.
        EXPECT_EQ(e.bytes, resource(pe::kRtIcon, static_cast<std::uint32_t>(i + 1)).data.size());
    }
}

TEST_F(ZemtoraExe, FirstIconDecodesToTheCompiledWindowIconRaster) {
    auto png = pe::decode_png(resource(pe::kRtIcon, 1).data);
    ASSERT_TRUE(png.ok()) << png.error().message;
    const runtime::WindowIcon raster = generated::window_icon();
    // 32 * 32 pixels of 4 bytes each.
    ASSERT_EQ(raster.rgba.size(), 4096U);
    EXPECT_EQ(raster.width, 32U);
    EXPECT_EQ(raster.height, 32U);
    // The form with both ends compares lengths too, so a PNG of another size gives false instead
    // of reading past the raster.
    EXPECT_TRUE(
        std::equal(png->rgba.begin(), png->rgba.end(), raster.rgba.begin(), raster.rgba.end()));
}

TEST_F(ZemtoraExe, VersionBlockNamesTheProduct) {
    const pe::Resource& block = resource(pe::kRtVersion, 1);
    EXPECT_EQ(block.data.size(), 464U);
    auto version = pe::parse_version(block.data);
    ASSERT_TRUE(version.ok()) << version.error().message;
    const pe::FixedFileInfo& f = version->fixed;
    EXPECT_EQ(f.signature, 0xFEEF04BDU);
    EXPECT_EQ(f.struct_version, 0x00010000U);
    EXPECT_EQ(pe::version_text(f.file_version), "0.1.0.0");
    EXPECT_EQ(pe::version_text(f.product_version), "0.1.0.0");
    EXPECT_EQ(f.flags_mask, 0x3FU);
    EXPECT_EQ(f.flags, 0U);
    EXPECT_EQ(f.os, 0x00040004U);
    EXPECT_EQ(f.type, 1U);
    EXPECT_EQ(f.subtype, 0U);
    EXPECT_EQ(f.date, 0U);
    EXPECT_EQ(version->top_level_keys, (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));
    ASSERT_EQ(version->string_tables.size(), 1U);
    // The key is language 0000 followed by code page 04b0 in hexadecimal. The translation checked
    // at the end must hold the same pair, because readers build the key from it to find the
    // strings.
    EXPECT_EQ(version->string_tables[0].key, "000004b0");
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"CompanyName", "zemtora"},
        {"FileDescription", "Zemtora"},
        {"FileVersion", "0.1.0"},
        {"ProductName", "Zemtora"},
        {"ProductVersion", "0.1.0"}};
    // Pairs are compared in file order, so reordered strings fail as well.
    EXPECT_EQ(version->string_tables[0].strings, strings);
    EXPECT_EQ(version->translations,
              (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{0x0000, 0x04B0}}));
}

TEST_F(ZemtoraExe, ManifestBindsCommonControlsSixAndNothingElse) {
    const pe::Resource& manifest = resource(pe::kRtManifest, 1);
    const std::string text(manifest.data.begin(), manifest.data.end());
    EXPECT_EQ(text.size(), 334U);
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_FALSE(text.starts_with("<?xml")) << "no XML declaration";
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line";

    // Its spelling reaches 334 bytes with whitespace only: collapsed, it is the plain content.
    std::string plain;
    // Drops a space at the start, after another space or after '>'. "a>  <b  c" becomes "a><b c".
    // Only the space character is collapsed, so a tab would stay and fail the comparison.
    for (const char c : text) {
        if (c == ' ' && (plain.empty() || plain.back() == ' ' || plain.back() == '>'))
            continue;
        // Removes a space between text and the next tag. One removal is enough, since runs have
        // already shrunk to a single space.
        if (c == '<' && !plain.empty() && plain.back() == ' ')
            plain.pop_back();
        plain.push_back(c);
    }
    EXPECT_EQ(plain,
              "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
              "manifestVersion=\"1.0\"><dependency><dependentAssembly>"
              "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
              "version=\"6.0.0.0\" "
              "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
              "language=\"*\"/></dependentAssembly>"
              "</dependency></assembly>");
}

}  // namespace
