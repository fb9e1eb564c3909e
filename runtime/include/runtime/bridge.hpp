// The script bridge's whole road for one call, between a backend and the commands: message text →
// parse → the sender's origin → access rule → command → answer text. A backend only hands over
// the text as the page sent it, the sender as the engine reports it, and a way to send text back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/dispatcher.hpp"

namespace runtime {

class Bridge {
public:
    // Sends one answer's text back to the web view the message came from.
    using Answer = std::function<void(std::string)>;

    explicit Bridge(const Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

    // Calls `answer` exactly once, now or later (a command that answers later); a malformed
    // message is answered with its error.
    void receive(std::string_view text, Sender sender, Answer answer) const;

private:
    const Dispatcher& dispatcher_;
};

}  // namespace runtime
