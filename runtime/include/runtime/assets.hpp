// The embedded assets: a read-only map from "/"-rooted keys to Brotli-compressed bytes,
// and the local origin's answer to a request path.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/config.hpp"

namespace runtime {

struct AssetEntry {
    std::string_view key;                  // "/index.html"
    std::span<const std::uint8_t> brotli;  // one complete Brotli stream
};

struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    std::string_view value;
};

struct PageHashes {
    std::string_view key;
    std::span<const CspHash> hashes;
};

class AssetTable {
public:
    constexpr AssetTable(std::span<const AssetEntry> entries,
                         std::span<const CspHash> global_hashes,
                         std::span<const PageHashes> page_hashes)
        : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

    // Exact, byte-wise key match; decompresses afresh into a buffer the caller owns.
    // A miss and a stream that does not decompress cleanly both yield nothing.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    // The global hashes followed by the page's own.
    [[nodiscard]] std::vector<CspHash> hashes_for(std::string_view key) const;
    [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::span<const AssetEntry> entries_;  // sorted by key
    std::span<const CspHash> global_hashes_;
    std::span<const PageHashes> page_hashes_;
};

// What the local origin sends back for one request.
struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::uint8_t> body;
    std::map<std::string, std::string> headers;  // besides the content type
};

// Request path → prepared path: trailing "/" removed, percent-decoded (invalid UTF-8 → U+FFFD),
// empty → "index.html", one leading "/" removed.
std::string prepare_asset_path(std::string_view request_path);
// Prepared path → asset key: "/" + components joined by "/" ("\" separates too).
std::string asset_key(std::string_view path);
// From the bytes first, then the path's extension.
std::string content_type_for(std::span<const std::uint8_t> bytes, std::string_view path);

// Answers a request on the local origin from the table, by the lookup order
// path, path + ".html", path + "/index.html", "index.html".
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path,
                          const SecurityConfig& security);

}  // namespace runtime
