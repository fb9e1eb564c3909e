/*
 * Routes each invocation by command name to its registered handler and turns the outcome into one
 * reply. The handler table holds a single form, the one that answers later, so a command that
 * returns its result at once is wrapped to settle immediately. Subclasses fill the table through
 * `on` and `on_later`; invoking a name without a handler still settles the answer with an error.
 */
#include "plugins/command_plugin.hpp"

#include <algorithm>
#include <cassert>

#include "runtime/dispatcher.hpp"

namespace runtime::plugins {

std::string unavailable_message(std::string_view full_command) {
    return "Command " + std::string(full_command) + " is not available on this platform";
}

std::string error_text(std::string_view full_command, const Error& error) {
    return error.kind == Error::Kind::NotAvailable ? unavailable_message(full_command)
                                                   : error.message;
}

void LaterAnswer::settle(Result<nlohmann::json> answer) && {
    if (answer) {
        std::move(reply_).resolve(std::move(answer).value());
    } else {
        std::move(reply_).reject(error_text(command_, answer.error()));
    }
}

void CommandPlugin::on(std::string_view command, Command run) {
    on_later(command, [run = std::move(run)](const Invocation& call, LaterAnswer answer) {
        std::move(answer).settle(run(call));
    });
}

void CommandPlugin::on_later(std::string_view command, LaterCommand run) {
    assert(std::find(commands_.begin(), commands_.end(), command) != commands_.end());
    // Registering a command a second time replaces its earlier handler.
    handlers_.insert_or_assign(std::string(command), std::move(run));
}

void CommandPlugin::invoke(std::string_view command, Invocation invocation) {
    // The reply moves into the answer first, so a handler can reply only through the LaterAnswer,
    // not through the invocation it is given.
    LaterAnswer answer(invocation.command, std::move(invocation.reply));
    if (const auto handler = handlers_.find(command); handler != handlers_.end()) {
        handler->second(invocation, std::move(answer));
        return;
    }
    const bool defined = std::find(commands_.begin(), commands_.end(), command) != commands_.end();
    std::move(answer).settle(Error{defined ? unavailable_message(invocation.command)
                                           : command_not_found_message(invocation.command)});
}

}  // namespace runtime::plugins
