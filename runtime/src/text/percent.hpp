// Percent-decoding of URL text.
#pragma once

#include <string>
#include <string_view>

namespace runtime::text {

// "%XX" (either case) becomes its byte; a "%" not followed by two hex digits stays as it is. The
// result is bytes: whether they are UTF-8 is the caller's question.
std::string percent_decode(std::string_view text);

}  // namespace runtime::text
