// UTF-8 decoding: strict, with a lossy form built on the same rules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime::text {

// One step through UTF-8 text. A valid step is one code point; an invalid one is the maximal
// ill-formed subsequence at that place (at least one byte), the unit a browser replaces by one
// U+FFFD. Overlong forms, surrogates (U+D800..U+DFFF) and values past U+10FFFF are invalid.
struct Utf8Step {
    char32_t code = 0;       // the code point; 0 for an invalid step
    std::size_t length = 0;  // bytes taken; at least 1 while `at` is inside the text
    bool valid = false;
};

// The step at byte `at`, which must be inside `bytes`.
Utf8Step decode_utf8(std::string_view bytes, std::size_t at);

bool is_valid_utf8(std::string_view bytes);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The bytes unchanged when they are valid UTF-8; otherwise each maximal ill-formed subsequence
// becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace runtime::text
