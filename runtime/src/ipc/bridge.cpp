#include "runtime/bridge.hpp"

#include "runtime/bridge_message.hpp"

namespace runtime {

void Bridge::receive(std::string_view text, Sender sender, Answer answer) const {
    // The access rule is asked before any value of the payload is built: a refused message, like
    // one past a bound, costs no more than reading its text once.
    auto head = read_bridge_message_head(text);
    if (auto* malformed = std::get_if<MalformedMessage>(&head)) {
        answer(bridge_response(malformed->id, {false, std::move(malformed->error.message)}));
        return;
    }
    auto& message = std::get<BridgeMessageHead>(head);
    Reply reply(message.command, [answer = std::move(answer), id = message.id](Response response) {
        answer(bridge_response(id, response));
    });
    auto kept = dispatcher_.admit(message.command, sender);
    if (!kept) {
        std::move(reply).reject(acl::refusal_message(message.command));
        return;
    }
    auto payload = read_bridge_payload(text);
    if (!payload) {
        std::move(reply).reject(payload.error().message);
        return;
    }
    dispatcher_.route(
        Request{std::move(message.command), std::move(payload).value(), std::move(sender)},
        std::move(*kept), std::move(reply));
}

}  // namespace runtime
