// A small absolute-URL parser: enough to classify addresses and compare origins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

struct Url {
    std::string scheme;  // lower case, without ':'
    std::string host;    // lower case; empty for addresses without authority (mailto:, tel:)
    std::optional<unsigned> port;
    std::string path;   // "/" at least for hierarchical addresses
    std::string query;  // without '?'
    std::string fragment;

    [[nodiscard]] bool has_authority() const { return has_authority_; }
    // The authority carried user info ("user@" or "user:password@"), which is not kept.
    [[nodiscard]] bool has_user_info() const { return has_user_info_; }
    // scheme://host[:port]
    [[nodiscard]] std::string origin() const;
    // The whole address in normal form.
    [[nodiscard]] std::string text() const;

    bool has_authority_ = false;
    bool has_user_info_ = false;
};

// Parses an absolute address ("scheme:rest"). Returns nothing for text that is not one.
std::optional<Url> parse_url(std::string_view text);

}  // namespace runtime
