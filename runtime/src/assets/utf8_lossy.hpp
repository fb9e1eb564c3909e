// UTF-8 text from arbitrary bytes.
#pragma once

#include <string>
#include <string_view>

namespace runtime::assets {

// The bytes unchanged when they are valid UTF-8; otherwise each maximal ill-formed subsequence
// becomes one U+FFFD, the way browsers decode.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace runtime::assets
