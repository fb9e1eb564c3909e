#include "plugins/command_plugin.hpp"

#include <algorithm>
#include <cassert>

#include "runtime/dispatcher.hpp"
#include "runtime/platform.hpp"

namespace runtime::plugins {

std::string unavailable_message(std::string_view full_command) {
    return "Command " + std::string(full_command) + " is not available on this platform";
}

void fail(Invocation& call, const Error& error) {
    std::move(call.reply).reject(is_not_available(error) ? unavailable_message(call.command) : error.message);
}

void CommandPlugin::on(std::string_view command, Handler handler) {
    assert(std::find(commands_.begin(), commands_.end(), command) != commands_.end());
    handlers_.insert_or_assign(std::string(command), std::move(handler));
}

void CommandPlugin::invoke(std::string_view command, Invocation invocation) {
    if (const auto handler = handlers_.find(command); handler != handlers_.end()) {
        handler->second(invocation);
        return;
    }
    const bool defined = std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    std::move(invocation.reply)
        .reject(defined ? unavailable_message(invocation.command) : command_not_found_message(invocation.command));
}

}  // namespace runtime::plugins
