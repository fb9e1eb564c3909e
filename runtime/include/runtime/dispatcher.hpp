// The one road of an invocation: origin → access rule → refusal, plugin, or the own handler.
#pragma once

#include <string>

#include "runtime/acl.hpp"
#include "runtime/invocation.hpp"
#include "runtime/plugin.hpp"

namespace runtime {

struct Request {
    std::string command;
    Payload payload;
    Sender sender;
};

class Dispatcher {
public:
    Dispatcher(const acl::Authority& authority, acl::OriginRule origins,
               const PluginRegistry& plugins, CommandHandler handler)
        : authority_(authority),
          origins_(std::move(origins)),
          plugins_(plugins),
          handler_(std::move(handler)) {}

    // Answers `reply` exactly once, now or later (an asynchronous plugin command).
    void dispatch(Request request, Reply reply) const;

private:
    const acl::Authority& authority_;
    acl::OriginRule origins_;
    const PluginRegistry& plugins_;
    CommandHandler handler_;
};

// "plugin {} not found", "Command {} not found"
std::string plugin_not_found_message(std::string_view plugin);
std::string command_not_found_message(std::string_view command);

}  // namespace runtime
