// Catches the answers of a Reply, for code that drives the dispatcher or a command handler
// directly (unit tests, fuzz targets, benchmarks): how many came, and the last one.
#pragma once

#include <string>
#include <utility>

#include "runtime/invocation.hpp"

namespace test_support {

struct CapturedAnswer {
    int count = 0;
    runtime::Response response;

    // A Reply for `command` whose answers land here; this object must outlive it.
    runtime::Reply reply(std::string command) {
        return runtime::Reply(std::move(command), [this](runtime::Response answer) {
            ++count;
            response = std::move(answer);
        });
    }
};

}  // namespace test_support
