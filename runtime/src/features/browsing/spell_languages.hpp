// Which spelling dictionaries to ask the engine for, from the user's locale names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runtime::browsing {

// At most this many dictionaries: each one the engine loads costs memory in every web process.
inline constexpr std::size_t kMaxSpellLanguages = 4;

// Turns locale names, most preferred first, as the system lists them ("de_AT.UTF-8", "de_AT",
// "de", "C", ...) into dictionary names ("de_AT", "de"): encoding and modifier dropped, each name
// once, a bare language left out when a regional form of it came before. The C and POSIX
// locales name no language; when nothing else does either, the answer is American English, the
// language of the C locale's messages. Names that are not plain letters, digits and '_' are
// skipped.
std::vector<std::string> spell_languages(const std::vector<std::string>& locale_names);

}  // namespace runtime::browsing
