/*
 * Finds an embedded asset by its exact key and decompresses a new copy on every call, and collects
 * the policy hashes that apply to a page.
 */
#include <algorithm>

#include "assets/asset_limits.hpp"
#include "assets/brotli_stream.hpp"
#include "runtime/assets.hpp"

namespace runtime {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    // A binary search: entries_ must be sorted by key in string_view order, or keys that are
    // present would be missed.
    const auto entry =
        std::lower_bound(entries_.begin(), entries_.end(), key,
                         [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (entry == entries_.end() || entry->key != key) {
        return std::nullopt;
    }
    // A stream that fails to decompress also gives nothing, so callers cannot tell it from an
    // unknown key.
    return assets::brotli_decompress(entry->brotli, assets::kMaxAssetSize);
}

std::vector<CspHash> AssetTable::hashes_for(std::string_view key) const {
    std::vector<CspHash> hashes(global_hashes_.begin(), global_hashes_.end());
    const auto page = std::find_if(page_hashes_.begin(), page_hashes_.end(),
                                   [&](const PageHashes& p) { return p.key == key; });
    if (page != page_hashes_.end()) {
        hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
    }
    return hashes;
}

}  // namespace runtime
