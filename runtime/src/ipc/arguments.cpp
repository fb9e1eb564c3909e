/*
 * Fetches a command's arguments from the JSON payload of a call and words the errors when one is
 * absent or of the wrong type. string_argument builds on argument, and both put their detail
 * through invalid_args, so every refusal names the key and the command in the same form.
 */
#include "runtime/arguments.hpp"

#include <charconv>
#include <cmath>

namespace runtime {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return out;
}

namespace {

// Shortest decimal text that reads back as the same number, in positional notation;
// a whole value keeps ".0".
std::string float_text(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    // The longest finite doubles need a little over 300 characters in fixed notation, so the
    // buffer holds them all. For 3.0 to_chars writes "3", which becomes "3.0" below.
    char buffer[512];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc{} ? std::string(buffer, end) : std::to_string(value);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
            return "null";
        case Type::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Type::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        // Read as unsigned, so values above the signed 64-bit maximum keep their digits.
        case Type::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Type::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Type::string:
            // dump() adds the quotes and escapes the content.
            return "string " + nlohmann::json(value).dump();
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
        case Type::binary:
            return "byte array";
        case Type::discarded:
            break;
    }
    return "unknown value";
}

// The reference points into the invocation's payload, so the invocation must outlive it. A member
// that is present but null counts as found, while JSON that is not an object is reported as a
// missing key.
Result<std::reference_wrapper<const nlohmann::json>> argument(const Invocation& invocation,
                                                              std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&invocation.payload);
    if (json == nullptr) {
        return Error{invalid_args(key, invocation.command,
                                  "command " + invocation.command + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload")};
    }
    if (json->is_object()) {
        if (const auto member = json->find(key); member != json->end())
            return std::cref(*member);
    }
    return Error{invalid_args(
        key, invocation.command,
        "command " + invocation.command + " missing required key " + std::string(key))};
}

Result<std::string> string_argument(const Invocation& invocation, std::string_view key) {
    auto value = argument(invocation, key);
    if (!value)
        return value.error();
    const nlohmann::json& json = value->get();
    // Nothing is converted: 3 under `path` for command `open` gives "invalid args `path` for
    // command `open`: invalid type: integer `3`, expected a borrowed string".
    if (!json.is_string()) {
        return Error{invalid_args(
            key, invocation.command,
            "invalid type: " + describe_json_value(json) + ", expected a borrowed string")};
    }
    return json.get<std::string>();
}

}  // namespace runtime
