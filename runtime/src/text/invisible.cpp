/*
 * Tests one decoded code point against fixed ranges, so UTF-8 text must be decoded first.
 */
#include "text/invisible.hpp"

namespace runtime::text {

bool is_invisible_control(char32_t code) {
    return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

}  // namespace runtime::text
