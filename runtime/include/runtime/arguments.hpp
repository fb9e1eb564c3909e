// Reading named arguments out of an invocation, with the texts a page receives on failure.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

// "invalid args `{key}` for command `{command}`: {detail}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail);

// How a value of the wrong type is described: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// The member `key` of the payload object. Errors carry the full invalid-args text:
// a bytes payload, or no such member (only an object has members; keys match exactly).
Result<std::reference_wrapper<const nlohmann::json>> argument(const Invocation& invocation,
                                                              std::string_view key);

// The member `key` as a string ("expected a borrowed string" when it is not one).
Result<std::string> string_argument(const Invocation& invocation, std::string_view key);

}  // namespace runtime
