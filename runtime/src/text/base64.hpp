// Base64 (the standard alphabet, with padding).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::text {

std::string base64_encode(std::string_view bytes);

// Whether `text` is base64 (length a multiple of four, padding only at its end); when it is and
// `out` is not null, the decoded bytes are appended to `out`. A null `out` only checks.
bool base64_decode(std::string_view text, std::vector<std::uint8_t>* out);

}  // namespace runtime::text
