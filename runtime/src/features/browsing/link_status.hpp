// The text a window shows while the pointer rests on a link: the link's address, or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime::browsing {

// Longest status text in characters; longer addresses keep their start and end around an ellipsis.
inline constexpr std::size_t kMaxLinkStatusChars = 120;

// The page controls the address, so the text is made safe to show as plain text: nothing for an
// empty address or a `javascript:` link, control and text-direction characters and invalid UTF-8
// replaced, long
// addresses shortened in the middle.
std::optional<std::string> link_status_text(std::string_view address);

}  // namespace runtime::browsing
