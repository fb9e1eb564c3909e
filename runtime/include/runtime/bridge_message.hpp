// The text messages between the page-side bridge and the native side. The page sends
// {"id":n,"cmd":"name","payload":<json>} or {"id":n,"cmd":"name","bytes":"<base64>"}; the native
// side answers {"id":n,"ok":true|false,"value":<json>}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/bridge_limits.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

struct BridgeMessage {
    std::uint64_t id = 0;
    std::string command;
    Payload payload;
};

// A message that is refused, with the id of the call that sent it (0 when it could not be read).
struct MalformedMessage {
    std::uint64_t id = 0;
    Error error;
};

// Never throws. Size, nesting depth and the memory the parsed value takes are bounded while the
// text is read; a message past a bound, or malformed, is refused with a clear text.
std::variant<BridgeMessage, MalformedMessage> parse_bridge_message(std::string_view text);

// The answer for message `id`.
std::string bridge_response(std::uint64_t id, const Response& response);

}  // namespace runtime
