/*
 * Filters locale names, in their given order, into a short list of dictionary names that is never
 * empty. Each name is stripped, checked and compared with those already kept, so earlier entries
 * decide what happens to later ones.
 */
#include "features/browsing/spell_languages.hpp"

#include <algorithm>

namespace runtime::browsing {
namespace {

bool plain(std::string_view name) {
    if (name.empty() || name.size() > 16)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

std::string_view language_part(std::string_view name) {
    return name.substr(0, name.find('_'));
}

}  // namespace

std::vector<std::string> spell_languages(const std::vector<std::string>& locale_names) {
    std::vector<std::string> out;
    for (std::string_view name : locale_names) {
        // Without a suffix the search gives npos and the whole name stays. Stripping comes before
        // the duplicate test, so "de_AT.UTF-8" and "de_AT" count as one.
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX" || !plain(name))
            continue;
        if (std::find(out.begin(), out.end(), name) != out.end())
            continue;
        const bool bare = name.find('_') == std::string_view::npos;
        // Works in one direction: "de" after "de_AT" is dropped, but "de" followed by "de_AT"
        // keeps both.
        if (bare && std::any_of(out.begin(), out.end(), [&](const std::string& kept) {
                return language_part(kept) == name;
            })) {
            continue;
        }
        out.emplace_back(name);
        if (out.size() == kMaxSpellLanguages)
            break;
    }
    if (out.empty())
        out.emplace_back("en_US");
    return out;
}

}  // namespace runtime::browsing
