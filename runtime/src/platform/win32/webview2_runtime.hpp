// Whether the WebView2 runtime is installed for this user, by the runtime's documented registry
// detection: the version value "pv" of its client key, under HKLM (32-bit view, then 64-bit
// view) and under HKCU. A value that is empty or "0.0.0.0" means not installed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::win32 {

inline constexpr std::wstring_view kWebview2ClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

enum class RegistryView { LocalMachine32, LocalMachine64, CurrentUser };

// Reads the "pv" value of the client key in one place; nothing when key or value is absent.
using VersionReader = std::function<std::optional<std::string>(RegistryView)>;

bool usable_runtime_version(std::string_view pv);

// The first usable version in the order HKLM 32-bit, HKLM 64-bit, HKCU.
std::optional<std::string> installed_runtime_version(const VersionReader& read);
// The same over the real registry.
std::optional<std::string> installed_runtime_version();

}  // namespace runtime::win32
