// The text messages between the page-side bridge and the native side. The page sends
// {"id":n,"cmd":"name","payload":<json>} or {"id":n,"cmd":"name","bytes":"<base64>"}; the native
// side answers {"id":n,"ok":true|false,"value":<json>}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

struct BridgeMessage {
    std::uint64_t id = 0;
    std::string command;
    Payload payload;
};

// Never throws; a malformed message is an error value with a clear text.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// The answer for message `id`; a message whose id could not be read is answered with id 0.
std::string bridge_response(std::uint64_t id, const Response& response);

// The id of a message, when it can be read at all (to answer a malformed one).
std::uint64_t bridge_message_id(std::string_view text);

}  // namespace runtime
