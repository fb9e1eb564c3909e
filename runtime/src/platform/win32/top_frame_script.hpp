// WebView2 runs a script added with AddScriptToExecuteOnDocumentCreated in every frame of a
// document, cross-origin frames included (runtime 131, as documented for the SDK's interface), and
// has no top-frame-only form. The page scripts of this runtime belong to the top frame only, so
// each one gets a guard that stops it in any window that is not the top window (`top` cannot be
// redefined by a page).
//
// The guard keeps the script's meaning: it is one statement put after the script's directive
// prologue (so a leading 'use strict' still makes the whole script strict) and it stops the script
// by throwing, not by wrapping it in a block (so top-level let, const and class stay global, as
// in the top frame on Linux). In a sub-frame the throw ends the script before its first statement;
// only its function declarations, which a script creates before it runs, exist there.
// When it can go: once the engine can add a document-created script to the top frame alone (the
// SDK this build restores, 1.0.2903.40, has only the every-frame form); add the scripts that way
// then and drop the guard.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime::win32 {

namespace top_frame_detail {

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The position after white space and comments from `at`; npos inside an unclosed comment.
inline std::size_t skip_blank(std::string_view script, std::size_t at) {
    while (at < script.size()) {
        if (is_space(script[at])) {
            ++at;
        } else if (script.substr(at, 2) == "//") {
            const auto end = script.find('\n', at);
            at = end == std::string_view::npos ? script.size() : end + 1;
        } else if (script.substr(at, 2) == "/*") {
            const auto end = script.find("*/", at + 2);
            if (end == std::string_view::npos)
                return std::string_view::npos;
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

// The end of the directive prologue: the position after the last string-literal statement that
// opens the script, or 0 when it has none.
inline std::size_t prologue_end(std::string_view script) {
    std::size_t end = 0;
    std::size_t at = skip_blank(script, 0);
    while (at != std::string_view::npos && at < script.size() &&
           (script[at] == '\'' || script[at] == '"')) {
        const char quote = script[at];
        std::size_t close = at + 1;
        while (close < script.size() && script[close] != quote && script[close] != '\n') {
            close += script[close] == '\\' ? 2 : 1;
        }
        if (close >= script.size() || script[close] != quote)
            break;
        // A directive is a statement of its own: a ';', a line break or the end follows it.
        std::size_t after = close + 1;
        while (after < script.size() && (script[after] == ' ' || script[after] == '\t'))
            ++after;
        if (after < script.size() && script[after] == ';') {
            end = after + 1;
        } else if (after >= script.size() || script[after] == '\n' || script[after] == '\r') {
            end = after;
        } else {
            break;
        }
        at = skip_blank(script, end);
    }
    return end;
}

}  // namespace top_frame_detail

inline constexpr std::string_view kTopFrameGuard =
    "if (window !== window.top) throw new Error('top frame only');";

inline std::string top_frame_only(std::string_view script) {
    const std::size_t split = top_frame_detail::prologue_end(script);
    std::string guarded(script.substr(0, split));
    guarded += split == 0 ? "" : "\n";
    guarded += kTopFrameGuard;
    guarded += '\n';
    guarded += script.substr(split);
    return guarded;
}

}  // namespace runtime::win32
