/*
 * Reads members of an invocation's JSON payload as typed values. The required readers start from
 * `argument` and pass its error on, while the optional one starts from `optional_member` and
 * treats absence as success. Each checks the JSON type before converting, so a mismatch becomes an
 * error for the page instead of an exception or a silent conversion.
 */
#include "plugins/core/core_arguments.hpp"

#include <limits>

namespace runtime::plugins {

// The result points into the invocation's payload and must not outlive it. A payload that is not a
// JSON object counts as having no members.
const nlohmann::json* optional_member(const Invocation& call, std::string_view key) {
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    if (args == nullptr || !args->is_object())
        return nullptr;
    const auto member = args->find(key);
    if (member == args->end() || member->is_null())
        return nullptr;
    return &*member;
}

Error wrong_type(const Invocation& call, std::string_view key, const nlohmann::json& value,
                 std::string_view what) {
    return Error{invalid_args(
        key, call.command,
        "invalid type: " + describe_json_value(value) + ", expected " + std::string(what))};
}

// Accepts 0 to 4294967295. The unsigned branch takes what the JSON parser yields for non-negative
// integers; the signed one takes values built from signed integers. -1, 4294967296 and the float
// 3.0 all give nothing.
std::optional<std::uint32_t> as_u32(const nlohmann::json& value) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
        value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

Result<std::uint32_t> u32_argument(const Invocation& call, std::string_view key) {
    auto value = argument(call, key);
    if (!value)
        return value.error();
    if (auto number = as_u32(value->get()))
        return *number;
    return wrong_type(call, key, value->get(), "u32");
}

// Integers are accepted too and converted, so 2 reads as 2.0.
Result<double> f64_argument(const Invocation& call, std::string_view key) {
    auto value = argument(call, key);
    if (!value)
        return value.error();
    if (!value->get().is_number())
        return wrong_type(call, key, value->get(), "f64");
    return value->get().get<double>();
}

Result<bool> bool_argument(const Invocation& call, std::string_view key) {
    auto value = argument(call, key);
    if (!value)
        return value.error();
    if (!value->get().is_boolean())
        return wrong_type(call, key, value->get(), "a boolean");
    return value->get().get<bool>();
}

Result<std::vector<std::string>> strings_argument(const Invocation& call, std::string_view key) {
    auto value = argument(call, key);
    if (!value)
        return value.error();
    const nlohmann::json& list = value->get();
    if (!list.is_array())
        return wrong_type(call, key, list, "a sequence of strings");
    std::vector<std::string> out;
    out.reserve(list.size());
    // One bad item fails the whole list, and the error describes that item, not the list: ["a", 1]
    // reports the 1. An empty array gives an empty vector.
    for (const auto& item : list) {
        if (!item.is_string())
            return wrong_type(call, key, item, "a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// The Result says whether reading worked, the inner optional whether there was a value. An empty
// string counts as a value.
Result<std::optional<std::string>> optional_string(const Invocation& call, std::string_view key) {
    const nlohmann::json* value = optional_member(call, key);
    if (value == nullptr)
        return std::optional<std::string>{};
    if (!value->is_string())
        return wrong_type(call, key, *value, "a string");
    return std::optional<std::string>(value->get<std::string>());
}

}  // namespace runtime::plugins
