#include "runtime/bridge_message.hpp"

#include <optional>
#include <vector>

#include "text/base64.hpp"

namespace runtime {
namespace {

using nlohmann::json;
using text::base64_decode;

// What one message may make the native side do before any command sees it. A page controls the
// text, so these bounds hold while the text is read, before a value is built whole:
// - its size (kMaxBridgeMessageBytes);
// - how deeply its values nest (every later walk of a value, such as writing it back into an
//   answer, recurses once per level);
constexpr std::size_t kMaxDepth = 128;
// - the memory its parsed values take, estimated as it is read: at most this many times the text's
//   size, plus a little for tiny messages. Small containers cost far more as values than as text.
constexpr std::size_t kMemoryPerTextByte = 16;
constexpr std::size_t kMemoryAllowance = std::size_t{64} * 1024;
constexpr std::size_t kContainerCost = 80;  // an array or object with its heap block
constexpr std::size_t kValueCost = 32;      // a value in its parent, with growth slack

constexpr std::string_view kNotAnObject = "invalid bridge message: not a JSON object";
constexpr std::string_view kNotBase64 = "invalid bridge message: bytes are not base64";

// What one top-level member of the message was, the last time its key appeared.
enum class Member { Absent, Unsigned, String, Other };

// Reads a message from the parser's events, refusing as soon as a bound is crossed. It reads in
// one of three ways:
// - Head: checks the whole text against every bound and notes the top-level members the access
//   rule and the later build need (id, command name, the payload's form), building no value, so
//   a message that is refused costs no more than the parser's own buffers;
// - Build: builds the message's value, for a message whose head was read and admitted;
// - IdOnly: reads no further than the top-level id, within the small allowance alone.
// The parser itself keeps no stack per level; this reader keeps one entry per open container.
class MessageReader {
public:
    enum class Mode { Head, Build, IdOnly };

    MessageReader(Mode mode, std::size_t text_size)
        : mode_(mode),
          budget_(mode == Mode::IdOnly ? kMemoryAllowance
                                       : text_size * kMemoryPerTextByte + kMemoryAllowance) {}

    bool null() { return add(nullptr, Member::Other); }
    bool boolean(bool value) { return add(value, Member::Other); }
    bool number_integer(json::number_integer_t value) { return add(value, Member::Other); }
    bool number_unsigned(json::number_unsigned_t value) {
        if (at_top() && key_ == "id") {
            id_ = value;
            if (mode_ == Mode::IdOnly)
                return false;
        }
        return add(value, Member::Unsigned);
    }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
        return add(value, Member::Other);
    }
    bool string(json::string_t& value) {
        if (!spend(value.size()))
            return false;
        if (mode_ != Mode::Build && at_top()) {
            if (key_ == "cmd") {
                command_ = std::move(value);
                return add(nullptr, Member::String);
            }
            if (key_ == "bytes")
                bytes_are_base64_ = base64_decode(value, nullptr);
        }
        return add(std::move(value), Member::String);
    }
    bool binary(json::binary_t& /*value*/) {
        return fail(std::string(kNotAnObject));
    }  // JSON text has none
    bool key(json::string_t& name) {
        if (!spend(name.size() + kValueCost))
            return false;
        key_ = std::move(name);
        return true;
    }
    bool start_object(std::size_t /*elements*/) { return open(json::value_t::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*elements*/) { return open(json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*e*/) {
        return fail(std::string(kNotAnObject));
    }

    [[nodiscard]] const std::optional<Error>& error() const { return error_; }
    // The last unsigned top-level id read, even in a message that turned out malformed.
    [[nodiscard]] std::uint64_t id() const { return id_; }
    [[nodiscard]] bool is_object() const { return root_is_object_; }
    [[nodiscard]] Member member_id() const { return id_member_; }
    [[nodiscard]] Member member_cmd() const { return cmd_member_; }
    [[nodiscard]] Member member_bytes() const { return bytes_member_; }
    [[nodiscard]] bool has_payload() const { return payload_member_ != Member::Absent; }
    [[nodiscard]] bool bytes_are_base64() const { return bytes_are_base64_; }
    std::string take_command() { return std::move(command_); }
    json take() { return std::move(root_); }

private:
    [[nodiscard]] bool at_top() const { return open_.size() == 1 && root_is_object_; }

    bool fail(std::string message) {
        if (!error_)
            error_ = Error{std::move(message)};
        return false;
    }
    bool spend(std::size_t bytes) {
        if (bytes > budget_)
            return fail("invalid bridge message: too large once read");
        budget_ -= bytes;
        return true;
    }
    void note(Member member) {
        if (!at_top())
            return;
        if (key_ == "id")
            id_member_ = member;
        else if (key_ == "cmd")
            cmd_member_ = member;
        else if (key_ == "bytes")
            bytes_member_ = member;
        else if (key_ == "payload")
            payload_member_ = member;
    }
    // Places a value in the open container (or as the root) and returns where it now lives; in
    // the other modes it only notes what the value was.
    json* place(json value, Member member) {
        note(member);
        if (mode_ != Mode::Build)
            return nullptr;
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    template <typename T>
    bool add(T&& value, Member member) {
        if (!spend(kValueCost))
            return false;
        if (mode_ == Mode::Build)
            place(json(std::forward<T>(value)), member);
        else
            place(json(), member);
        return true;
    }
    bool open(json::value_t type) {
        if (open_.size() >= kMaxDepth)
            return fail("invalid bridge message: nested too deeply");
        if (!spend(kContainerCost))
            return false;
        if (open_.empty())
            root_is_object_ = type == json::value_t::object;
        // A container's own slot is stable while it is open: its parent takes no other value
        // until it closes.
        open_.push_back(place(mode_ == Mode::Build ? json(type) : json(), Member::Other));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Mode mode_;
    json root_;
    std::vector<json*> open_;
    json::string_t key_;
    std::size_t budget_;
    std::uint64_t id_ = 0;
    bool root_is_object_ = false;
    Member id_member_ = Member::Absent;
    Member cmd_member_ = Member::Absent;
    Member bytes_member_ = Member::Absent;
    Member payload_member_ = Member::Absent;
    bool bytes_are_base64_ = false;
    std::string command_;
    std::optional<Error> error_;
};

}  // namespace

std::variant<BridgeMessageHead, MalformedMessage> read_bridge_message_head(std::string_view text) {
    if (text.size() > kMaxBridgeMessageBytes) {
        // Not read at all: only its id, when it comes first as the page's bridge sends it.
        MessageReader reader(MessageReader::Mode::IdOnly, 0);
        (void)json::sax_parse(text.begin(), text.end(), &reader);
        return MalformedMessage{reader.id(), Error{"invalid bridge message: too large"}};
    }
    MessageReader reader(MessageReader::Mode::Head, text.size());
    if (!json::sax_parse(text.begin(), text.end(), &reader)) {
        return MalformedMessage{reader.id(),
                                reader.error().value_or(Error{std::string(kNotAnObject)})};
    }
    if (!reader.is_object())
        return MalformedMessage{0, Error{std::string(kNotAnObject)}};
    if (reader.member_id() != Member::Unsigned)
        return MalformedMessage{0, Error{"invalid bridge message: no id"}};
    const std::uint64_t id = reader.id();
    if (reader.member_cmd() != Member::String)
        return MalformedMessage{id, Error{"invalid bridge message: no command name"}};
    if (reader.member_bytes() != Member::Absent) {
        if (reader.member_bytes() != Member::String || reader.has_payload())
            return MalformedMessage{id, Error{"invalid bridge message: bad bytes payload"}};
        if (!reader.bytes_are_base64())
            return MalformedMessage{id, Error{std::string(kNotBase64)}};
    }
    return BridgeMessageHead{id, reader.take_command()};
}

Result<Payload> read_bridge_payload(std::string_view text) {
    MessageReader builder(MessageReader::Mode::Build, text.size());
    if (!json::sax_parse(text.begin(), text.end(), &builder))  // not a message whose head was read
        return builder.error().value_or(Error{std::string(kNotAnObject)});
    json message = builder.take();
    const auto bytes = message.find("bytes");
    if (bytes != message.end() && bytes->is_string()) {
        Bytes decoded;
        if (!base64_decode(bytes->get_ref<const std::string&>(), &decoded))
            return Error{std::string(kNotBase64)};
        return Payload(std::move(decoded));
    }
    const auto payload = message.find("payload");
    return Payload(payload != message.end() ? std::move(*payload) : json::object());
}

std::variant<BridgeMessage, MalformedMessage> parse_bridge_message(std::string_view text) {
    auto head = read_bridge_message_head(text);
    if (auto* malformed = std::get_if<MalformedMessage>(&head))
        return std::move(*malformed);
    auto& read = std::get<BridgeMessageHead>(head);
    auto payload = read_bridge_payload(text);
    if (!payload)
        return MalformedMessage{read.id, payload.error()};
    return BridgeMessage{read.id, std::move(read.command), std::move(payload).value()};
}

std::string bridge_response(std::uint64_t id, const Response& response) {
    // Invalid UTF-8 in a value is replaced rather than failing the answer.
    return json{{"id", id}, {"ok", response.ok}, {"value", response.value}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace runtime
