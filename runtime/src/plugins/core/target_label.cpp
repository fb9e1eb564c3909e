/*
 * Turns a command's optional label argument into the label of an existing window or web view. Both
 * lookups take the argument or else the sender's label, ask the backend for what exists now, and
 * pass on an argument or backend error unchanged.
 */
#include "plugins/core/target_label.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "plugins/core/core_arguments.hpp"

namespace runtime::plugins {
namespace {

// Dumping the label as JSON adds the quotes and escapes special characters, so a label a"b shows
// as "a\"b".
Error not_found(std::string_view what, const std::string& label) {
    return Error{std::string(what) + " " + nlohmann::json(label).dump() + " not found"};
}

}  // namespace

Result<std::string> target_window(const Invocation& call, std::string_view key,
                                  const WindowBackend& windows) {
    auto given = optional_string(call, key);
    if (!given)
        return given.error();
    // Only an absent label falls back to the sender's; an empty string is looked up as it stands.
    std::string label = given->value_or(call.sender.window_label);
    auto labels = windows.window_labels();
    if (!labels)
        return labels.error();
    if (std::find(labels->begin(), labels->end(), label) == labels->end())
        return not_found("window", label);
    return label;
}

Result<std::string> target_webview(const Invocation& call, const WebviewBackend& webviews) {
    auto given = optional_string(call, "label");
    if (!given)
        return given.error();
    std::string label = given->value_or(call.sender.webview_label);
    auto known = webviews.webviews();
    if (!known)
        return known.error();
    // The sender's own label is checked too, so success means that the backend listed it during
    // this call.
    if (std::none_of(known->begin(), known->end(),
                     [&](const WebviewInfo& w) { return w.label == label; })) {
        return not_found("webview", label);
    }
    return label;
}

}  // namespace runtime::plugins
