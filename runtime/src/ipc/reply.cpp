#include "runtime/invocation.hpp"

namespace runtime {

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        Reply dropped(std::move(*this));  // an unanswered channel being replaced still answers
        command_ = std::move(other.command_);
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (!sink_)
        return;
    try {
        send({false, dropped_reply_message(command_)});
    } catch (...) {  // NOLINT(bugprone-empty-catch): a destructor must not throw; the page's call
                     // is lost
    }
}

void Reply::send(Response response) {
    // Taking the sink out first makes every later answer a no-op, even a re-entrant one.
    Sink sink = std::exchange(sink_, nullptr);
    if (sink)
        sink(std::move(response));
}

std::string dropped_reply_message(std::string_view command) {
    return "Command " + std::string(command) + " ended without an answer";
}

}  // namespace runtime
