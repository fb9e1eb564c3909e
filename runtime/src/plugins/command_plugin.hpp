// A plugin as a table of commands: each command the plugin defines is either implemented here
// or answers that it is not available on this platform; any other name is not found.
//
// A command is a function from its invocation to its answer, `Result<json>`: the value, or the
// error the page receives. This layer answers every invocation exactly once with it. A command
// that can only answer later (one that waits on the toolkit) takes a `LaterAnswer` instead and
// settles it once, when it can; dropping it unsettled still answers the page.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "plugins/plugin_commands.hpp"
#include "runtime/plugin.hpp"

namespace runtime::plugins {

// The answer of a command that answers later, settled exactly once.
class LaterAnswer {
public:
    LaterAnswer(std::string command, Reply reply)
        : command_(std::move(command)), reply_(std::move(reply)) {}

    // Answers the page with the value, or with the error as every command's errors are answered.
    void settle(Result<nlohmann::json> answer) &&;

private:
    std::string command_;  // the full command, "plugin:<name>|<command>"
    Reply reply_;
};

class CommandPlugin : public Plugin {
public:
    using Command = std::function<Result<nlohmann::json>(const Invocation&)>;
    using LaterCommand = std::function<void(const Invocation&, LaterAnswer)>;

    CommandPlugin(std::string name, CommandNames commands)
        : name_(std::move(name)), commands_(commands) {}

    [[nodiscard]] std::string_view name() const override { return name_; }
    [[nodiscard]] std::span<const std::string_view> commands() const override { return commands_; }
    void invoke(std::string_view command, Invocation invocation) override;

protected:
    // `command` answers with what `run` returns.
    void on(std::string_view command, Command run);
    // `command` answers when `run` settles its answer.
    void on_later(std::string_view command, LaterCommand run);

private:
    std::string name_;
    CommandNames commands_;
    std::map<std::string, LaterCommand, std::less<>> handlers_;
};

// "Command {} is not available on this platform"
std::string unavailable_message(std::string_view full_command);

// The text a page receives for a command's error: its message, or for an error of kind
// NotAvailable the not-available message of the invoked command.
std::string error_text(std::string_view full_command, const Error& error);

// Null when the step succeeded, else its error: the answer of a command that returns nothing.
inline Result<nlohmann::json> null_or_error(const Status& status) {
    if (!status)
        return status.error();
    return nlohmann::json();
}

}  // namespace runtime::plugins
