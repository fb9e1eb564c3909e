// Content types: signatures in the bytes first, then the extension, then text or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/assets.hpp"
#include "source_tree.hpp"

namespace {

// Keeps embedded NUL bytes: the vector is built from the view's two ends, not from a terminated
// string, so a signature such as "\0asm" arrives whole.
std::string type_of(std::string_view bytes, std::string_view path) {
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    return runtime::content_type_for(data, path);
}

TEST(ContentType, PlaceholderPageIsHtmlWhateverThePath) {
    std::ifstream in(unit::source_path("src/index.html"), std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened reads as an empty string. The check stops here, so that the
    // loop below does not judge the type of zero bytes.
    ASSERT_FALSE(page.empty());
    // The page opens with a comment, so its doctype has to be found behind that. The paths offer a
    // fitting extension, none at all, and a contradicting one; none may change the answer.
    for (const std::string_view path :
         {"/index.html", "index.html", "index", "", "/some/deep/path", "/app.js"}) {
        EXPECT_EQ(type_of(page, path), "text/html") << path;
    }
}

TEST(ContentType, Table) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view bytes;
        std::string_view path;
        std::string_view type;
    };
    // The sv suffix takes the length from the literal: "\0\0\0\0"sv is four bytes, where a plain
    // literal would convert to an empty view. Some rows work in pairs. A leading comment decides
    // nothing by itself: <body> after it gives HTML, <svg/> after it leaves the choice to the
    // extension. <a is a known tag but <abbr is not, so a tag name has to match to its end. The
    // dots in /v1.2/README and /dir.d/ belong to directories and are no extension.
    const Case cases[] = {
        // Signatures win over the extension.
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "/logo.txt", "image/png"},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "/photo", "image/jpeg"},
        {"GIF89a\x01\0"sv, "/a.bin", "image/gif"},
        {"RIFF\x24\0\0\0WEBPVP8 "sv, "/pic", "image/webp"},
        {"\0\0\1\0\1\0\x20\x20"sv, "/favicon", "image/x-icon"},
        {"%PDF-1.7\n"sv, "/doc", "application/pdf"},
        {"\0asm\1\0\0\0"sv, "/module", "application/wasm"},
        {"wOF2\0\1\0\0"sv, "/font", "font/woff2"},
        {"<!DOCTYPE HTML>\n<p>x"sv, "/page.txt", "text/html"},
        {"  <HTML lang=en>"sv, "/x", "text/html"},
        {"<!-- one --><!-- two -->\n<body>"sv, "/x", "text/html"},
        {"<a href=\"/\">home</a>"sv, "/x", "text/html"},
        // Then the extension, in any case.
        {"console.log(1);"sv, "/app.js", "text/javascript"},
        {"export {};"sv, "/app.MJS", "text/javascript"},
        {"body { margin: 0 }"sv, "/site.css", "text/css"},
        {"{\"a\": 1}"sv, "/data.json", "application/json"},
        {"{\"version\":3}"sv, "/app.js.map", "application/json"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, "/logo.svg", "image/svg+xml"},
        {"<!-- drawn by hand --><svg/>"sv, "/logo.svg", "image/svg+xml"},
        {"<?xml version=\"1.0\"?><svg/>"sv, "/logo.svg", "image/svg+xml"},
        {"\x01\x02\x03"sv, "/photo.JPG", "image/jpeg"},
        {"fake"sv, "/font.woff2", "font/woff2"},
        {"a,b\n1,2\n"sv, "/table.csv", "text/csv"},
        {""sv, "/empty.html", "text/html"},
        // Then what the bytes look like.
        {"<svg viewBox=\"0 0 1 1\"/>"sv, "/image", "image/svg+xml"},
        {"<?xml version=\"1.0\"?><feed/>"sv, "/feed", "application/xml"},
        {"<abbr>x</abbr>"sv, "/snippet", "text/plain"},
        {"plain words\r\n\tand tabs"sv, "/v1.2/README", "text/plain"},
        {"caf\xC3\xA9"sv, "/notes.unknown", "text/plain"},
        {"\x01\x02\x03\x04"sv, "/data.bin", "application/octet-stream"},
        {"\0\0\0\0"sv, "/blob", "application/octet-stream"},
        {""sv, "/blob", "application/octet-stream"},
        {"text"sv, "/dir.d/", "text/plain"},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the path tells which row
        // failed.
        EXPECT_EQ(type_of(c.bytes, c.path), c.type) << "path " << c.path;
    }
}

}  // namespace
