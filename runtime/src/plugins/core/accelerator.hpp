// Keyboard shortcuts as pages write them: modifiers and one key joined by "+", such as
// "CmdOrCtrl+Shift+S", "Alt+F4" or "Ctrl+Plus". Names compare without regard to case.
#pragma once

#include <string_view>

#include "runtime/platform.hpp"

namespace runtime::plugins {

// Modifiers: Ctrl/Control, CmdOrCtrl/CommandOrControl (Ctrl on this system), Shift, Alt/Option,
// Super/Cmd/Command/Meta. Keys: a letter, a digit, F1–F24, Enter, Space, Tab, Escape, Backspace,
// Delete, Insert, Home, End, PageUp, PageDown, Up, Down, Left, Right, and the punctuation keys by
// character or name (Minus "-", Equal "=", Comma ",", Period ".", Slash "/", Backslash "\",
// Semicolon ";", Quote "'", Backquote "`", BracketLeft "[", BracketRight "]", Plus "+").
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace runtime::plugins
