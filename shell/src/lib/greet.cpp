/*
 * Answers the `greet` command. The handler returns false with the reply untouched for other
 * commands, and true once it has used the reply up.
 */
#include "greet.hpp"

#include "runtime/arguments.hpp"

namespace zemtora {

std::string greeting(std::string_view name) {
    std::string text = "Hello, ";
    text.append(name).append("! You've been greeted from C++!");
    return text;
}

bool greet_handler(runtime::Invocation& invocation) {
    if (invocation.command != "greet")
        return false;

    auto name = runtime::string_argument(invocation, "name");
    if (!name) {
        // A bad or missing name still counts as handled: the caller gets the error's text.
        std::move(invocation.reply).reject(name.error().message);
    } else {
        std::move(invocation.reply).resolve(greeting(*name));
    }
    return true;
}

}  // namespace zemtora
