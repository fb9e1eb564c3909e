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

// What the access rule needs of a message: the id of the call and the command's name.
struct BridgeMessageHead {
    std::uint64_t id = 0;
    std::string command;
};

// Reads the whole text against every bound (size, nesting depth, the memory its values would
// take) and checks its form, building none of its values: a message refused here, or later by
// the access rule, costs no more than reading it. A message past a bound, or malformed, is
// refused with a clear text. Never throws.
std::variant<BridgeMessageHead, MalformedMessage> read_bridge_message_head(std::string_view text);

// Builds the payload of a message whose head was read, within the same bounds; it fails only for
// a text whose head was refused.
Result<Payload> read_bridge_payload(std::string_view text);

// Both steps at once, for a caller that decides nothing in between.
std::variant<BridgeMessage, MalformedMessage> parse_bridge_message(std::string_view text);

// The answer for message `id`.
std::string bridge_response(std::uint64_t id, const Response& response);

}  // namespace runtime
