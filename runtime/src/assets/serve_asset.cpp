// The local origin's answer to one request, from the asset table.
#include <array>
#include <string>

#include "assets/csp_header.hpp"
#include "runtime/assets.hpp"
#include "text/utf8.hpp"

namespace runtime {

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path,
                          const SecurityConfig& security) {
    const std::string path = prepare_asset_path(request_path);
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                   "index.html"};

    for (const std::string& candidate : candidates) {
        const std::string key = asset_key(candidate);
        std::optional<std::vector<std::uint8_t>> bytes = table.get(key);
        if (!bytes) {
            continue;
        }
        const bool is_page = key.ends_with(".html");
        AssetResponse response;
        response.body = std::move(*bytes);
        if (is_page) {
            // Pages go out as text: whatever is not UTF-8 becomes U+FFFD.
            const std::string_view raw(reinterpret_cast<const char*>(response.body.data()),
                                       response.body.size());
            if (!text::is_valid_utf8(raw)) {
                const std::string mended = text::utf8_lossy(raw);
                response.body.assign(mended.begin(), mended.end());
            }
        }
        response.content_type = content_type_for(response.body, key);
        if (security.csp) {
            // Script and style hashes belong to pages; other responses carry the policy as it is.
            const std::vector<CspHash> hashes =
                is_page ? table.hashes_for(key) : std::vector<CspHash>{};
            response.headers.emplace("Content-Security-Policy",
                                     assets::csp_with_hashes(*security.csp, hashes));
        }
        return response;
    }

    AssetResponse missing;
    missing.status = 500;
    missing.content_type = "text/plain";
    const std::string message = "asset not found: " + path;
    missing.body.assign(message.begin(), message.end());
    return missing;
}

}  // namespace runtime
