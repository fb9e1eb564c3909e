// One request down the whole road the bridge takes it: the access rule, then the refusal or the
// route to its plugin or the own handler. `reply` is answered exactly once, now or later.
#pragma once

#include <utility>

#include "runtime/acl.hpp"
#include "runtime/dispatcher.hpp"

namespace test_support {

inline void dispatch(const runtime::Dispatcher& dispatcher, runtime::Request request,
                     runtime::Reply reply) {
    auto kept = dispatcher.admit(request.command, request.sender);
    if (!kept) {
        std::move(reply).reject(runtime::acl::refusal_message(request.command));
        return;
    }
    dispatcher.route(std::move(request), std::move(*kept), std::move(reply));
}

}  // namespace test_support
