// Argument reading shared by the commands that take event listeners (event and app plugins).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "plugins/core/event_hub.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime::plugins {

// The `event` argument: a string that is a valid event name.
Result<std::string> event_argument(const Invocation& call);
// {event, handler} → registers the sender's listener; answers its id.
Result<nlohmann::json> listen_command(const Invocation& call, EventHub& events, bool app_level);

}  // namespace runtime::plugins
