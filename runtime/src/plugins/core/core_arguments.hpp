// Typed readers for the named arguments of core plugin commands. Every error is the full
// invalid-args text a page receives: "invalid args `{key}` for command `{command}`: {detail}".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/arguments.hpp"
#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime::plugins {

// The member `key`, or null when the payload has no such member or it is JSON null.
const nlohmann::json* optional_member(const Invocation& call, std::string_view key);

// "invalid args ...: invalid type: {value}, expected {what}"
Error wrong_type(const Invocation& call, std::string_view key, const nlohmann::json& value,
                 std::string_view what);

Result<std::uint32_t> u32_argument(const Invocation& call, std::string_view key);
Result<double> f64_argument(const Invocation& call, std::string_view key);
Result<bool> bool_argument(const Invocation& call, std::string_view key);
// A string list ("expected a sequence of strings").
Result<std::vector<std::string>> strings_argument(const Invocation& call, std::string_view key);

// Absent or null gives nothing; any other value must have the type.
Result<std::optional<std::string>> optional_string(const Invocation& call, std::string_view key);

// The value of a JSON number as an unsigned 32-bit integer, if it is one.
std::optional<std::uint32_t> as_u32(const nlohmann::json& value);

}  // namespace runtime::plugins
