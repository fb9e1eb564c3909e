// WebView2 runs a script added with AddScriptToExecuteOnDocumentCreated in every frame of a
// document, cross-origin frames included (runtime 131, as documented for the SDK's interface), and
// has no top-frame-only form. The page scripts of this runtime belong to the top frame only, so
// each one is wrapped in a guard that runs it only when its window is the top window (`top` cannot
// be redefined by a page).
// When it can go: once the engine can add a document-created script to the top frame alone (the
// SDK this build restores, 1.0.2903.40, has only the every-frame form); add the scripts that way
// then and drop the guard.
#pragma once

#include <string>
#include <string_view>

namespace runtime::win32 {

inline std::string top_frame_only(std::string_view script) {
    std::string guarded = "if (window === window.top) {\n";
    guarded += script;
    guarded += "\n}\n";
    return guarded;
}

}  // namespace runtime::win32
