// The characters a shown address or a file name must not carry as they are.
#pragma once

namespace runtime::text {

// Control characters (C0, DEL, C1), the text-direction marks, embeddings, overrides and isolates
// (U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), which let text show in another order than it
// is ("txt.exe" shown as "exe.txt"), and U+FEFF. U+FEFF is here because, past the start of a
// file, it is a zero-width no-break space: it shows as nothing, so two addresses or names that
// look the same can differ by it; no address or file name needs it.
bool is_invisible_control(char32_t code);

}  // namespace runtime::text
