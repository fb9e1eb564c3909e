/*
 * Decides whether a command from a page may run and carries an admitted one to its target. The
 * caller passes the entries that admission kept on to routing, which packs them with the request
 * and its reply into one invocation. That goes either to the plugin named in the command or to the
 * general handler, and a target that cannot be found rejects the reply.
 */
#include "runtime/dispatcher.hpp"

namespace runtime {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

std::string plugin_not_found_message(std::string_view plugin) {
    return "plugin " + std::string(plugin) + " not found";
}

std::string command_not_found_message(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::optional<acl::KeptEntries> Dispatcher::admit(std::string_view command,
                                                  const Sender& sender) const {
    const acl::RequestOrigin origin = origins_.classify(sender.page_url);
    return authority_.admit(command, sender.window_label, sender.webview_label, origin);
}

void Dispatcher::route(Request request, acl::KeptEntries kept, Reply reply) const {
    Invocation invocation{std::move(request.command),
                          std::move(request.payload),
                          std::move(reply),
                          std::move(kept),
                          {},
                          std::move(request.sender)};

    if (invocation.command.starts_with(kPluginPrefix)) {
        // "plugin:<name>|<command>", split at the first "|"; no "|" leaves the command empty.
        const std::string_view rest =
            std::string_view(invocation.command).substr(kPluginPrefix.size());
        // "plugin:files|read" gives the plugin name "files" and the command "read". Both are
        // copied into strings because the invocation that owns the viewed text is moved away
        // below.
        const auto bar = rest.find('|');
        const std::string plugin_name(rest.substr(0, bar));
        const std::string command(bar == std::string_view::npos ? std::string_view{}
                                                                : rest.substr(bar + 1));

        Plugin* plugin = plugins_.find(plugin_name);
        if (plugin == nullptr) {
            std::move(invocation.reply).reject(plugin_not_found_message(plugin_name));
            return;
        }
        // Must come before the move on the next line, which gives the entries away.
        invocation.scope = authority_.scope_for(plugin_name, invocation.entries);
        plugin->invoke(command, std::move(invocation));
        return;
    }

    // A handler that returns false must leave the reply unanswered, since it is rejected below.
    if (handler_ && handler_(invocation))
        return;
    std::move(invocation.reply).reject(command_not_found_message(invocation.command));
}

}  // namespace runtime
