// The placeholder page in the front-end folder, and the asset table the build generates from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generated.hpp"
#include "source_tree.hpp"

namespace {

std::string read_page() {
    // Binary mode keeps each CR LF as it is in the file, which the line checks and the byte
    // comparison with the table depend on.
    std::ifstream in(unit::source_path("src/index.html"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PlaceholderPage, TenCrLfLinesWithTheDevelopersNote) {
    const std::string page = read_page();
    // With a break at the very end, the loop below finds one for every line, and a missing file,
    // read as empty, fails here.
    ASSERT_TRUE(page.ends_with("\r\n"));

    std::vector<std::string> lines;
    for (std::size_t start = 0; start < page.size();) {
        const std::size_t end = page.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(page.substr(start, end - start));
        // Steps over both characters of the break. After the last one `start` equals the page
        // size, so no empty eleventh line is added.
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 10U);
    for (const std::string& line : lines) {
        // Splitting on the pair leaves a lone CR or LF inside a line, where it shows up here.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
    }

    EXPECT_EQ(lines[0], "<!--");
    for (std::size_t i = 1; i <= 4; ++i) {
        // An indent of exactly two spaces.
        EXPECT_TRUE(lines[i].starts_with("  ") && lines[i][2] != ' ') << "comment line " << i + 1;
    }
    EXPECT_TRUE(lines[1].starts_with("  Unused at runtime \xE2\x80\x94 ")) << lines[1];
    EXPECT_TRUE(lines[4].ends_with("it's never actually shown.")) << lines[4];
    EXPECT_EQ(lines[5], "-->");
    EXPECT_EQ(lines[6], "<!doctype html>");
    EXPECT_EQ(lines[7], "<html lang=\"en\">");
    EXPECT_EQ(lines[8], "  <body></body>");
    EXPECT_EQ(lines[9], "</html>");

    // The em dash is the page's only character outside ASCII.
    const auto non_ascii =
        std::count_if(page.begin(), page.end(), [](char c) { return (c & 0x80) != 0; });
    // The count is of bytes, and the em dash takes three in UTF-8: E2 80 94.
    EXPECT_EQ(non_ascii, 3);
}

TEST(GeneratedAssetTable, HoldsThePageAloneAndCompressed) {
    const runtime::AssetTable& table = generated::asset_table();
    ASSERT_EQ(table.entries().size(), 1U);
    EXPECT_EQ(table.entries()[0].key, "/index.html");

    const std::string page = read_page();
    EXPECT_LT(table.entries()[0].brotli.size(), page.size());
    const auto bytes = table.get("/index.html");
    ASSERT_TRUE(bytes.has_value());
    // get() hands out the unpacked bytes, which must equal the source file, line breaks included.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), page);

    EXPECT_TRUE(table.hashes_for("/index.html").empty());
    // A key the table does not hold gives an empty list, just as a page without hashes does.
    EXPECT_TRUE(table.hashes_for("/other.html").empty());
}

}  // namespace
