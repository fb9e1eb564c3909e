#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // pre-release part, without '-'
    std::string build;  // build part, without '+'

    [[nodiscard]] std::string text() const;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]"; numbers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace runtime
