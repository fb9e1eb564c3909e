// The window or web view a command addresses, looked up in one place with its "not found" text.
#pragma once

#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/platform.hpp"
#include "runtime/result.hpp"

namespace runtime::plugins {

// The window named by the `key` argument, or the caller's own when it is absent or null;
// "window \"<label>\" not found" when the backend has no such window.
Result<std::string> target_window(const Invocation& call, std::string_view key,
                                  const WindowBackend& windows);

// The web view named by the `label` argument, or the caller's own; "webview \"<label>\" not found"
// when the backend has no such web view.
Result<std::string> target_webview(const Invocation& call, const WebviewBackend& webviews);

}  // namespace runtime::plugins
