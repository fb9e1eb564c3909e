#include "runtime/bridge_message.hpp"

#include <array>
#include <optional>
#include <vector>

namespace runtime {
namespace {

using nlohmann::json;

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

Result<Bytes> decode_base64(std::string_view text) {
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    if (text.size() % 4 != 0)
        return Error{"invalid bridge message: bytes are not base64"};
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t chunk = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++padding;
                chunk <<= 6U;
                continue;
            }
            const auto value = table[static_cast<unsigned char>(c)];
            if (value < 0 || padding > 0)
                return Error{"invalid bridge message: bytes are not base64"};
            chunk = (chunk << 6U) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(chunk >> 16U));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(chunk >> 8U));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(chunk));
    }
    return out;
}

// Builds the message's value from the parser's events, refusing as soon as a bound is crossed.
// The parser itself keeps no stack per level; this builder keeps one pointer per open container.
// It also notes the message's top-level id as soon as it is read, so that a refused message can
// still be answered to the call that sent it.
class BoundedBuilder {
public:
    explicit BoundedBuilder(std::size_t text_size)
        : budget_(text_size * kMemoryPerTextByte + kMemoryAllowance) {}

    // Reads no further than the top-level id, within the small allowance alone.
    static BoundedBuilder for_id_only() {
        BoundedBuilder builder(0);
        builder.id_only_ = true;
        return builder;
    }

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) {
        if (open_.size() == 1 && key_ == "id") {
            id_ = value;
            if (id_only_)
                return false;
        }
        return add(value);
    }
    bool number_float(json::number_float_t value, const json::string_t& /*text*/) {
        return add(value);
    }
    bool string(json::string_t& value) {
        if (!spend(value.size()))
            return false;
        return add(std::move(value));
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
    [[nodiscard]] std::uint64_t id() const { return id_; }
    json take() { return std::move(root_); }

private:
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
    // Places a value in the open container (or as the root) and returns where it now lives.
    json* place(json value) {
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
    bool add(T&& value) {
        if (!spend(kValueCost))
            return false;
        place(json(std::forward<T>(value)));
        return true;
    }
    bool open(json::value_t type) {
        if (open_.size() >= kMaxDepth)
            return fail("invalid bridge message: nested too deeply");
        if (!spend(kContainerCost))
            return false;
        // A container's own slot is stable while it is open: its parent takes no other value
        // until it closes.
        open_.push_back(place(json(type)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    json root_;
    std::vector<json*> open_;
    json::string_t key_;
    std::size_t budget_;
    std::uint64_t id_ = 0;
    bool id_only_ = false;
    std::optional<Error> error_;
};

}  // namespace

std::variant<BridgeMessage, MalformedMessage> parse_bridge_message(std::string_view text) {
    if (text.size() > kMaxBridgeMessageBytes) {
        // Not read at all: only its id, when it comes first as the page's bridge sends it.
        auto reader = BoundedBuilder::for_id_only();
        (void)json::sax_parse(text.begin(), text.end(), &reader);
        return MalformedMessage{reader.id(), Error{"invalid bridge message: too large"}};
    }
    BoundedBuilder builder(text.size());
    const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
    if (!parsed) {
        return MalformedMessage{builder.id(),
                                builder.error().value_or(Error{std::string(kNotAnObject)})};
    }
    json message = builder.take();
    if (!message.is_object())
        return MalformedMessage{0, Error{std::string(kNotAnObject)}};

    BridgeMessage out;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned())
        return MalformedMessage{0, Error{"invalid bridge message: no id"}};
    out.id = id->get<std::uint64_t>();
    const auto malformed = [&out](std::string why) {
        return MalformedMessage{out.id, Error{std::move(why)}};
    };

    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string())
        return malformed("invalid bridge message: no command name");
    out.command = cmd->get<std::string>();

    const auto bytes = message.find("bytes");
    const auto payload = message.find("payload");
    if (bytes != message.end()) {
        if (!bytes->is_string() || payload != message.end())
            return malformed("invalid bridge message: bad bytes payload");
        auto decoded = decode_base64(bytes->get_ref<const std::string&>());
        if (!decoded)
            return malformed(decoded.error().message);
        out.payload = std::move(decoded).value();
    } else {
        out.payload = payload != message.end() ? std::move(*payload) : json::object();
    }
    return out;
}

std::string bridge_response(std::uint64_t id, const Response& response) {
    // Invalid UTF-8 in a value is replaced rather than failing the answer.
    return json{{"id", id}, {"ok", response.ok}, {"value", response.value}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

}  // namespace runtime
