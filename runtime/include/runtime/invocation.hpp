// One request from a page script to a native command, and the channel that answers it once.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/acl.hpp"

namespace runtime {

using Bytes = std::vector<std::uint8_t>;

// The argument payload: a JSON value (normally an object of named arguments) or a raw byte body.
using Payload = std::variant<nlohmann::json, Bytes>;

struct Response {
    bool ok = true;
    nlohmann::json value;  // the success value, or the error value (a JSON string)
};

// Answers the page exactly once. Answering consumes the channel (`std::move(reply).resolve(v)`),
// so a second answer cannot be written without a use-after-move; a channel dropped without an
// answer rejects the page's call instead of leaving it pending.
class Reply {
public:
    using Sink = std::function<void(Response)>;

    Reply(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}
    Reply(Reply&& other) noexcept
        : command_(std::move(other.command_)), sink_(std::exchange(other.sink_, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void resolve(nlohmann::json value) && { send({true, std::move(value)}); }
    void reject(nlohmann::json error) && { send({false, std::move(error)}); }

    [[nodiscard]] bool pending() const { return static_cast<bool>(sink_); }

private:
    void send(Response response);
    std::string command_;
    Sink sink_;
};

// "Command {} ended without an answer"
std::string dropped_reply_message(std::string_view command);

// Where an invocation came from, as the engine reports it (never as the page claims).
struct Sender {
    std::string page_url;
    std::string window_label;
    std::string webview_label;
};

struct Invocation {
    std::string command;
    Payload payload;
    Reply reply;
    acl::KeptEntries entries;  // what the access rule kept for this request
    acl::ResolvedScope scope;  // scope entries that apply (plugin commands only)
    Sender sender;
};

// The application's own command handler: returns true when it took the invocation (and answered
// it), false when the command is not one of its own (it has then not touched the reply).
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace runtime
