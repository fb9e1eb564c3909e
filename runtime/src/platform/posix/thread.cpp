#include "app/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace runtime::platform {

namespace {

struct Start {
    std::string name;
    const std::function<void()>* body;
};

void* trampoline(void* argument) {
    const auto* start = static_cast<const Start*>(argument);
    // Named from inside, so the name is in place before the body runs. The kernel keeps 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    (*start->body)();
    return nullptr;
}

}  // namespace

Status run_thread_and_wait(const char* name, std::size_t stack_reserve,
                           const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        return Error{std::strerror(error), error};
    }
    // Linux reserves the stack as address space and commits pages as they are touched.
    int error = pthread_attr_setstacksize(&attributes, stack_reserve);
    pthread_t thread{};
    Start start{name, &body};
    if (error == 0)
        error = pthread_create(&thread, &attributes, trampoline, &start);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return Error{
            std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")", error};

    pthread_join(thread, nullptr);
    return ok_status();
}

}  // namespace runtime::platform
