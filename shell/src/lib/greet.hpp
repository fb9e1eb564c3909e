// The program's one native command: `greet`.
#pragma once

#include <string>
#include <string_view>

#include "runtime/invocation.hpp"

namespace zemtora {

// "Hello, {name}! You've been greeted from C++!"
std::string greeting(std::string_view name);

// Takes invocations of "greet" and answers them; leaves every other command untouched.
bool greet_handler(runtime::Invocation& invocation);

}  // namespace zemtora
