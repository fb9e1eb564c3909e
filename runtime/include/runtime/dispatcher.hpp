// The one road of an invocation: origin → access rule → refusal, plugin, or the own handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

    // The access rule alone, for a caller that builds the payload only once it is admitted: the
    // kept entries, or nothing when the command is refused (answer with acl::refusal_message).
    [[nodiscard]] std::optional<acl::KeptEntries> admit(std::string_view command,
                                                        const Sender& sender) const;

    // The rest of the road for an admitted request: its plugin or the own handler.
    void route(Request request, acl::KeptEntries kept, Reply reply) const;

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
