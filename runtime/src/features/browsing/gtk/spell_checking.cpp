/*
 * Turns the system's language list into dictionary names, offers them to the web context, and
 * switches checking on only when the context reports at least one language back.
 */
#include "features/browsing/gtk/spell_checking.hpp"

#include <string>
#include <vector>

#include "features/browsing/spell_languages.hpp"

namespace runtime::gtk {

void enable_spell_checking(WebKitWebContext* context) {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); name != nullptr && *name != nullptr;
         ++name) {
        names.emplace_back(*name);
    }
    const std::vector<std::string> wanted = browsing::spell_languages(names);
    std::vector<const gchar*> list;
    for (const auto& language : wanted)
        list.push_back(language.c_str());
    // The setter reads up to a null pointer, so the terminator is required. The entries point into
    // `wanted`, which must stay unchanged until the call.
    list.push_back(nullptr);
    // The engine keeps only the languages it found a dictionary for.
    webkit_web_context_set_spell_checking_languages(context, list.data());
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    const bool any = loaded != nullptr && *loaded != nullptr;
    webkit_web_context_set_spell_checking_enabled(context, any ? TRUE : FALSE);
}

}  // namespace runtime::gtk
