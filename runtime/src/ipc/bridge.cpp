#include "runtime/bridge.hpp"

#include "runtime/bridge_message.hpp"

namespace runtime {

void Bridge::receive(std::string_view text, Sender sender, Answer answer) const {
    auto parsed = parse_bridge_message(text);
    if (auto* malformed = std::get_if<MalformedMessage>(&parsed)) {
        answer(bridge_response(malformed->id, {false, std::move(malformed->error.message)}));
        return;
    }
    auto& message = std::get<BridgeMessage>(parsed);
    Reply reply(message.command, [answer = std::move(answer), id = message.id](Response response) {
        answer(bridge_response(id, response));
    });
    dispatcher_.dispatch(
        Request{std::move(message.command), std::move(message.payload), std::move(sender)},
        std::move(reply));
}

}  // namespace runtime
