/*
 * Registers the opener plugin and the greet handler on a builder, then creates the context and
 * moves it into the final run call.
 */
#include "run.hpp"

#include "context.hpp"
#include "greet.hpp"
#include "runtime/app.hpp"
#include "runtime/opener.hpp"

namespace zemtora {

void run() {
    runtime::Builder builder;
    builder.plugin(runtime::opener::init());
    builder.invoke_handler(greet_handler);
    // The lambda selects the overload without parameters.
    runtime::AppContext context = runtime::create_context([] { return generate_context(); });
    std::move(builder).run(std::move(context));
}

}  // namespace zemtora
