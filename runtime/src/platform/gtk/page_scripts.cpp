/*
 * Queues the page-world scripts on a content manager, the bridge's page side first and then the
 * callers' scripts, so those can count on the bridge being set up before they run.
 */
#include "platform/gtk/page_scripts.hpp"

#include <memory>
#include <string>

namespace embedded {
extern const std::string_view page_bridge_js;
}  // namespace embedded

namespace runtime::gtk {
namespace {

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

void add_script(WebKitUserContentManager* manager, std::string_view source) {
    // The view need not end in a null byte, and WebKit takes a C string, so the text is copied
    // first.
    const std::string text(source);
    const std::unique_ptr<WebKitUserScript, UserScriptUnref> script(
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    // The manager takes its own reference, so the one held here can go at the end of the scope.
    webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

void install_page_scripts(WebKitUserContentManager* manager,
                          const std::vector<std::string_view>& page_scripts) {
    add_script(manager, embedded::page_bridge_js);
    for (const auto script : page_scripts)
        add_script(manager, script);
}

}  // namespace runtime::gtk
