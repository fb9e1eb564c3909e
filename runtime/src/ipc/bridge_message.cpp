#include "runtime/bridge_message.hpp"

#include <array>

namespace runtime {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxMessageBytes = 64U * 1024U * 1024U;

Result<Bytes> decode_base64(std::string_view text) {
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    if (text.size() % 4 != 0) return Error{"invalid bridge message: bytes are not base64"};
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
            if (value < 0 || padding > 0) return Error{"invalid bridge message: bytes are not base64"};
            chunk = (chunk << 6U) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(chunk >> 16U));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8U));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
    }
    return out;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    if (text.size() > kMaxMessageBytes) return Error{"invalid bridge message: too large"};
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return Error{"invalid bridge message: not a JSON object"};

    BridgeMessage out;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned()) return Error{"invalid bridge message: no id"};
    out.id = id->get<std::uint64_t>();

    const auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return Error{"invalid bridge message: no command name"};
    out.command = cmd->get<std::string>();

    const auto bytes = message.find("bytes");
    const auto payload = message.find("payload");
    if (bytes != message.end()) {
        if (!bytes->is_string() || payload != message.end()) return Error{"invalid bridge message: bad bytes payload"};
        auto decoded = decode_base64(bytes->get_ref<const std::string&>());
        if (!decoded) return decoded.error();
        out.payload = std::move(decoded).value();
    } else {
        out.payload = payload != message.end() ? std::move(*payload) : json::object();
    }
    return out;
}

std::uint64_t bridge_message_id(std::string_view text) {
    const json message = json::parse(text, nullptr, false);
    if (message.is_object()) {
        const auto id = message.find("id");
        if (id != message.end() && id->is_number_unsigned()) return id->get<std::uint64_t>();
    }
    return 0;
}

std::string bridge_response(std::uint64_t id, const Response& response) {
    // Invalid UTF-8 in a value is replaced rather than failing the answer.
    return json{{"id", id}, {"ok", response.ok}, {"value", response.value}}.dump(-1, ' ', false,
                                                                                  json::error_handler_t::replace);
}

}  // namespace runtime
