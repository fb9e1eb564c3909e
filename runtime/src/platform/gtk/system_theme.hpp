// Whether GTK draws light or dark: the dark preference, or a dark theme chosen by name (the
// setting, or GTK_THEME as "<name>:dark" or "<name>-dark").
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/gtk/handles.hpp"
#include "runtime/config.hpp"

namespace runtime::gtk {

inline bool names_dark_theme(const char* name) {
    if (name == nullptr)
        return false;
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text.ends_with(":dark") || text.ends_with("-dark");
}

inline Theme system_theme() {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    const GCharPtr theme_name(name);
    const bool dark = prefer_dark != FALSE || names_dark_theme(theme_name.get()) ||
                      names_dark_theme(g_getenv("GTK_THEME"));
    return dark ? Theme::Dark : Theme::Light;
}

}  // namespace runtime::gtk
