// The application builder: plugins and the command handler in, a running application out.
#pragma once

#include <memory>
#include <vector>

#include "runtime/context.hpp"
#include "runtime/invocation.hpp"
#include "runtime/plugin.hpp"

namespace runtime {

class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin) {
        plugins_.push_back(std::move(plugin));
        return *this;
    }
    Builder& invoke_handler(CommandHandler handler) {
        handler_ = std::move(handler);
        return *this;
    }

    // Builds the application from the context and runs its event loop on the calling thread.
    // Ends the process: 0 when the last window closes, 101 on a fatal error.
    [[noreturn]] void run(AppContext context) &&;

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandHandler handler_;
};

}  // namespace runtime
