// A plugin as a table of commands: each command the plugin defines is either implemented here
// or answers that it is not available on this platform; any other name is not found.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "acl/plugin_commands.hpp"
#include "runtime/plugin.hpp"

namespace runtime::plugins {

class CommandPlugin : public Plugin {
public:
    using Handler = std::function<void(Invocation&)>;  // answers the invocation

    CommandPlugin(std::string name, CommandNames commands) : name_(std::move(name)), commands_(commands) {}

    [[nodiscard]] std::string_view name() const override { return name_; }
    [[nodiscard]] std::span<const std::string_view> commands() const override { return commands_; }
    void invoke(std::string_view command, Invocation invocation) override;

protected:
    void on(std::string_view command, Handler handler);

private:
    std::string name_;
    CommandNames commands_;
    std::map<std::string, Handler, std::less<>> handlers_;
};

// "Command {} is not available on this platform"
std::string unavailable_message(std::string_view full_command);

// Rejects with the error's text; a backend's "not available" answer becomes the not-available
// message for the invoked command.
void fail(Invocation& call, const Error& error);

}  // namespace runtime::plugins
