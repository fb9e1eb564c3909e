// The local origin's answers: path preparation, key formation, lookup order, bodies, the policy
// header and the error for a table that cannot answer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "brotli_store.hpp"
#include "generated.hpp"
#include "runtime/assets.hpp"
#include "source_tree.hpp"

namespace {

using runtime::AssetEntry;
using runtime::AssetResponse;
using runtime::AssetTable;
using runtime::CspHash;
using runtime::PageHashes;
using runtime::SecurityConfig;
using test_support::brotli_store;

// U+FFFD in UTF-8: three bytes for one replaced sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Copies byte for byte, so bodies that are not valid UTF-8 or hold NUL bytes still compare
// exactly.
std::string body_of(const AssetResponse& response) {
    return {response.body.begin(), response.body.end()};
}

std::string read_page() {
    // Binary mode, since the served body is compared with the file byte for byte.
    std::ifstream in(unit::source_path("src/index.html"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetPath, Preparation) {
    struct Case {
        std::string_view request;
        // Owns its text, unlike the request: several rows join strings at run time, and a view of
        // such a temporary would dangle once the table is built.
        std::string prepared;
    };
    // The rows pin the order of the steps: drop one trailing "/", use index.html if nothing is
    // left, drop one leading "/", decode the percent escapes, then replace invalid UTF-8. "/"
    // becomes empty at the first step and so index.html, while "//" is still "/" when that is
    // tested and only then becomes empty. "/%2F" has no trailing "/" until it is decoded, and
    // keeps the one it gets. Dot segments and backslashes pass through unchanged.
    const Case cases[] = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/index.html", "index.html"},
        {"/index", "index"},
        {"/some/deep/path/", "some/deep/path"},
        {"/some/deep/path//", "some/deep/path/"},  // only one trailing "/" goes
        {"//", ""},                                // not empty before the leading "/" goes
        {"///a", "//a"},                           // only one leading "/" goes
        {"/%69ndex.html", "index.html"},
        {"/a%2Fb", "a/b"},
        {"/%2F", "/"},  // the trailing "/" is looked at before decoding
        {"/caf%C3%A9.html", "caf\xC3\xA9.html"},
        {"/a%20b", "a b"},
        {"/%zz%4", "%zz%4"},  // no two hex digits: kept as they are
        {"/100%", "100%"},
        {"/%ff", std::string(kReplacement)},
        {"/%C3", std::string(kReplacement)},            // truncated sequence
        {"/%E2%80x", std::string(kReplacement) + "x"},  // one U+FFFD for a maximal subpart
        {"/%C0%AF", std::string(kReplacement) + std::string(kReplacement)},  // overlong "/"
        {"/%ED%A0%80", std::string(kReplacement) + std::string(kReplacement) +
                           std::string(kReplacement)},  // surrogate
        {"/a\xFF"
         "b",
         "a" + std::string(kReplacement) + "b"},  // raw invalid byte
        {"/../secret", "../secret"},
        {"/a\\b", "a\\b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::prepare_asset_path(c.request), c.prepared) << "request " << c.request;
    }
}

TEST(AssetPath, KeyFormation) {
    struct Case {
        std::string_view path;
        std::string_view key;
    };
    // The key is one "/" before each non-empty part, with a backslash counted as a separator:
    // "a\\/b" splits into a, an empty part and b, and gives /a/b. Dot segments are parts like any
    // other, and an empty path leaves the bare "/".
    const Case cases[] = {
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"index.html/", "/index.html"},
        {"a//b", "/a/b"},
        {"a\\b\\c.js", "/a/b/c.js"},
        {"a\\/b", "/a/b"},
        {"./a/../b", "/./a/../b"},  // nothing is resolved
        {"..", "/.."},
        {"", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime::asset_key(c.path), c.key) << "path " << c.path;
    }
}

// Every path on the local origin answers with the placeholder page, byte for byte, as HTML,
// with no header besides the content type.
TEST(ServeAsset, EveryPathGetsThePlaceholderPage) {
    const std::string page = read_page();
    // The table holds /index.html alone. "/index" reaches it once .html is added, while "/app.js"
    // or "/%ff" match nothing and get it as the fallback. The type stays text/html even for
    // "/app.js", because the signature in the bytes comes before the extension.
    for (const std::string_view request :
         {"/", "/index.html", "/index", "/some/deep/path/", "/%69ndex.html", "//",
          "/..\\..\\etc/passwd", "/%ff", "/app.js"}) {
        const AssetResponse response =
            runtime::serve_asset(generated::asset_table(), request, SecurityConfig{});
        EXPECT_EQ(response.status, 200) << request;
        EXPECT_EQ(response.content_type, "text/html") << request;
        EXPECT_EQ(body_of(response), page) << request;
        // A default SecurityConfig has no policy, so no policy header is sent.
        EXPECT_TRUE(response.headers.empty()) << request;
    }
}

// The letter in each body names the lookup that should find it: (a) the path itself, (b) with
// .html added, (c) with /index.html added, (d) the root page as the last resort.
TEST(ServeAsset, LookupOrder) {
    const auto notes = brotli_store("notes: (a)");
    const auto notes_page = brotli_store("notes.html: (b)");
    const auto docs_page = brotli_store("docs.html: (b)");
    const auto docs_index = brotli_store("docs/index.html: (c)");
    const auto guide_index = brotli_store("guide/index.html: (c)");
    const auto root_index = brotli_store("index.html: (d)");
    // /docs.html and /docs/index.html are both present so that a request for /docs can show that
    // (b) is tried before (c); /notes and /notes.html do the same for (a) and (b). The keys stand
    // in byte order, where "." sorts before "/".
    const std::array<AssetEntry, 6> entries = {{{"/docs.html", docs_page},
                                                {"/docs/index.html", docs_index},
                                                {"/guide/index.html", guide_index},
                                                {"/index.html", root_index},
                                                {"/notes", notes},
                                                {"/notes.html", notes_page}}};
    const AssetTable table(entries, {}, {});

    struct Case {
        std::string_view request;
        std::string_view body;
    };
    // The trailing "/" of "/docs/" is gone before the lookup, so it answers like "/docs". The
    // backslash of "/guide\\" survives preparation and acts as a separator only when the key is
    // formed, which still leads to /guide/index.html. Keys are case-sensitive: "/NOTES" falls
    // through to the root page.
    const Case cases[] = {
        {"/notes", "notes: (a)"},
        {"/notes.html", "notes.html: (b)"},
        {"/docs", "docs.html: (b)"},
        {"/docs/", "docs.html: (b)"},
        {"/docs/index.html", "docs/index.html: (c)"},
        {"/guide", "guide/index.html: (c)"},
        {"/guide/", "guide/index.html: (c)"},
        {"/guide\\", "guide/index.html: (c)"},
        {"/", "index.html: (d)"},
        {"//", "index.html: (d)"},
        {"/missing", "index.html: (d)"},
        {"/NOTES", "index.html: (d)"},
    };
    for (const Case& c : cases) {
        const AssetResponse response = runtime::serve_asset(table, c.request, SecurityConfig{});
        EXPECT_EQ(response.status, 200) << c.request;
        EXPECT_EQ(body_of(response), c.body) << c.request;
    }
}

// A table whose one stream is damaged misses all four lookups.
TEST(ServeAsset, DamagedTableAnswers500WithThePreparedPath) {
    const auto stored = brotli_store(read_page());
    const std::vector<std::uint8_t> damaged(  // cut off halfway through the page
        stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 2));
    // The key itself is present, so the 500 comes from a stream that cannot be unpacked, not from
    // a missing entry; the root page fallback runs into the same stream.
    const std::array<AssetEntry, 1> entries = {{{"/index.html", damaged}}};
    const AssetTable table(entries, {}, {});

    struct Case {
        std::string_view request;
        std::string_view body;
    };
    // The message names the path after preparation, not the request or the last key tried:
    // "/%69ndex" is reported as index, and "//" leaves nothing after the colon.
    const Case cases[] = {
        {"/", "asset not found: index.html"},
        {"/index.html", "asset not found: index.html"},
        {"/some/deep/path/", "asset not found: some/deep/path"},
        {"/%69ndex", "asset not found: index"},
        {"//", "asset not found: "},
    };
    for (const Case& c : cases) {
        const AssetResponse response = runtime::serve_asset(table, c.request, SecurityConfig{});
        EXPECT_EQ(response.status, 500) << c.request;
        EXPECT_EQ(response.content_type, "text/plain") << c.request;
        EXPECT_EQ(body_of(response), c.body) << c.request;
        EXPECT_TRUE(response.headers.empty()) << c.request;
    }
}

TEST(ServeAsset, PagesAreTextOtherFilesAreBytes) {
    // C3 A9 is a valid é, while FF and FE cannot occur in UTF-8 at all, so as text each of the two
    // becomes a U+FFFD of its own.
    const std::string raw = "<p>caf\xC3\xA9 \xFF\xFE</p>";
    const auto page = brotli_store(raw);
    const auto blob = brotli_store(raw);
    const auto script = brotli_store("export {};");
    // The same bytes are stored under two keys, so a difference between the two bodies can only
    // come from the key.
    const std::array<AssetEntry, 3> entries = {
        {{"/app.mjs", script}, {"/blob.bin", blob}, {"/page.html", page}}};
    const AssetTable table(entries, {}, {});

    // Requested without its extension: the page is found as /page.html, and it is treated as text
    // because of that key.
    const AssetResponse as_page = runtime::serve_asset(table, "/page", SecurityConfig{});
    EXPECT_EQ(body_of(as_page),
              "<p>caf\xC3\xA9 " + std::string(kReplacement) + std::string(kReplacement) + "</p>");
    EXPECT_EQ(as_page.content_type, "text/html");

    const AssetResponse as_bytes = runtime::serve_asset(table, "/blob.bin", SecurityConfig{});
    // FF and FE come through unchanged; replacing them would corrupt a binary file.
    EXPECT_EQ(body_of(as_bytes), raw);

    // The extension of the key that hit decides where the bytes do not.
    EXPECT_EQ(runtime::serve_asset(table, "/app.mjs", SecurityConfig{}).content_type,
              "text/javascript");
}

TEST(ServeAsset, PolicyHeaderOnlyWhenConfigured) {
    SecurityConfig security;
    security.csp = "default-src 'self'; img-src 'self' data:";
    // The generated table has no hashes for its page, so the policy has to reach the header
    // exactly as configured.
    const AssetResponse plain = runtime::serve_asset(generated::asset_table(), "/", security);
    ASSERT_EQ(plain.headers.size(), 1U);
    EXPECT_EQ(plain.headers.at("Content-Security-Policy"),
              "default-src 'self'; img-src 'self' data:");
    EXPECT_EQ(body_of(plain), read_page());  // nothing injected

    // An unset policy means no header at all, not an empty one.
    security.csp.reset();
    EXPECT_TRUE(runtime::serve_asset(generated::asset_table(), "/", security).headers.empty());
}

TEST(ServeAsset, PolicyGetsThePagesHashes) {
    const auto page = brotli_store("<!doctype html><p>hi</p>");
    const auto script = brotli_store("console.log(1);");
    const std::array<AssetEntry, 2> entries = {{{"/app.js", script}, {"/index.html", page}}};
    // Global hashes apply to every page in the table, the ones listed under a key to that page
    // alone.
    const std::array<CspHash, 1> global = {{{CspHash::Kind::Script, "sha256-GLOBAL="}}};
    // One hash comes with its quotes and the others without. The header must show exactly one pair
    // around each, so quotes are added only where they are missing.
    const std::array<CspHash, 2> own = {
        {{CspHash::Kind::Style, "'sha256-STYLE='"}, {CspHash::Kind::Script, "sha256-OWN="}}};
    // Listed under the key of the asset: a request for "/" gets these hashes because it ends at
    // /index.html.
    const std::array<PageHashes, 1> pages = {{{"/index.html", own}}};
    const AssetTable table(entries, global, pages);

    struct Case {
        std::string_view policy;
        std::string_view request;
        std::string_view header;
    };
    // In script-src the global hash precedes the page's own, and both follow the sources already
    // there; the style hash goes to style-src. In the third row the directive name is matched
    // without regard to case and written in lower case, the stray spaces disappear, and the style
    // hash is left out because the policy has neither style-src nor default-src.
    const Case cases[] = {
        {"script-src 'self'; style-src 'self'", "/",
         "script-src 'self' 'sha256-GLOBAL=' 'sha256-OWN='; style-src 'self' 'sha256-STYLE='"},
        // Missing directives start from default-src, so nothing else is restricted.
        {"default-src 'self' https:", "/",
         "default-src 'self' https:; script-src 'self' https: 'sha256-GLOBAL=' 'sha256-OWN='; "
         "style-src 'self' https: 'sha256-STYLE='"},
        // Without default-src that kind is not restricted, and stays so.
        {" Script-Src 'self' ;img-src *", "/",
         "script-src 'self' 'sha256-GLOBAL=' 'sha256-OWN='; img-src *"},
        // Hashes belong to pages only.
        {"script-src 'self'", "/app.js", "script-src 'self'"},
    };
    for (const Case& c : cases) {
        SecurityConfig security;
        security.csp = std::string(c.policy);
        const AssetResponse response = runtime::serve_asset(table, c.request, security);
        // at() throws when the header is missing, so a lost policy fails the test instead of
        // comparing as empty.
        EXPECT_EQ(response.headers.at("Content-Security-Policy"), c.header) << c.policy;
    }
}

}  // namespace
