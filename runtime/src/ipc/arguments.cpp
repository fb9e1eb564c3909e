/*
 * Looks up the values a command was called with and words the errors for a value that is missing
 * or has the wrong type. string_argument goes through argument, which finds the key in the JSON
 * payload, then checks the type and copies the text out. A failure at either step returns an Error
 * framed by invalid_args, and describe_json_value words the rejected value. No state is kept
 * between calls.
 */
#include "runtime/arguments.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace runtime {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    std::string out = "invalid args `";
    out.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return out;
}

namespace {

// Shortest decimal text that reads back as the same number, in positional notation;
// a whole value keeps ".0". The digits are the fewest that `%e` gives and `strtod` reads back as
// the same number; both use the C library's decimal point, which is skipped here, so the text is
// the same in every locale.
std::string float_text(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    char scientific[40];
    // Precision counts the digits after the first, and 17 significant digits identify any double,
    // so the loop breaks by precision 16 at the latest.
    for (int precision = 0; precision <= 17; ++precision) {
        std::snprintf(scientific, sizeof scientific, "%.*e", precision, value);
        if (std::strtod(scientific, nullptr) == value)
            break;
    }
    std::string digits;
    const char* at = scientific;
    for (; *at != '\0' && *at != 'e'; ++at) {
        if (*at >= '0' && *at <= '9')
            digits += *at;
    }
    const long exponent = *at == 'e' ? std::strtol(at + 1, nullptr, 10) : 0;

    // signbit also sees the sign of negative zero, which comes out as "-0.0"; a test for below
    // zero would lose it.
    std::string text = std::signbit(value) ? "-" : "";
    if (exponent < 0) {
        // 0.00125 has digits "125" and exponent -3, so two zeros go in front: "0.00125".
        text.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
        return text;
    }
    // Digits before the point: 1500 gives "15" and exponent 3, so whole is 4 and two zeros are
    // added for "1500.0"; 12.5 gives "125" and whole 2, so the digits are split.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        text.append(digits).append(whole - digits.size(), '0').append(".0");
    } else {
        text.append(digits, 0, whole).append(".").append(digits, whole);
    }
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
        case Type::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Type::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Type::string:
            // dump adds the quotes and escapes.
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

// The reference points into the invocation's own payload, so it must not outlive the invocation.
Result<std::reference_wrapper<const nlohmann::json>> argument(const Invocation& invocation,
                                                              std::string_view key) {
    const auto* json = std::get_if<nlohmann::json>(&invocation.payload);
    if (json == nullptr) {
        return Error{invalid_args(key, invocation.command,
                                  "command " + invocation.command + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload")};
    }
    // A payload that is JSON but not an object is reported as a missing key; a member that is null
    // counts as found.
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
    if (!json.is_string()) {
        return Error{invalid_args(
            key, invocation.command,
            "invalid type: " + describe_json_value(json) + ", expected a borrowed string")};
    }
    return json.get<std::string>();
}

}  // namespace runtime
