// The options object the environment is created with, written by hand (the SDK's own needs WRL):
// the additional browser arguments, the target compatible runtime version and no language. Later
// options interfaces are not offered; the loader takes their defaults.
#pragma once

#include <string>

#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2_sdk.hpp"

namespace runtime::win32 {

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments,
                                                                 std::wstring target_version);

}  // namespace runtime::win32
