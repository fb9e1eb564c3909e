// Spell checking in the user's languages, as far as the engine has dictionaries for them.
#pragma once

#include <webkit2/webkit2.h>

namespace runtime::gtk {

void enable_spell_checking(WebKitWebContext* context);

}  // namespace runtime::gtk
