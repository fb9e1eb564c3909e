#include <pthread.h>

#include <cstring>
#include <string>

#include "app/thread.hpp"

namespace runtime::platform {

namespace {
void* trampoline(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}
}  // namespace

Status run_thread_and_wait(const char* name, std::size_t stack_reserve, const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (const int error = pthread_attr_init(&attributes); error != 0) {
        return Error{std::strerror(error), error};
    }
    // Linux reserves the stack as address space and commits pages as they are touched.
    int error = pthread_attr_setstacksize(&attributes, stack_reserve);
    pthread_t thread{};
    if (error == 0) {
        error = pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body));
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) return Error{std::strerror(error) + std::string(" (os error ") + std::to_string(error) + ")", error};

    pthread_setname_np(thread, std::string(name).substr(0, 15).c_str());  // the kernel keeps 15 bytes
    pthread_join(thread, nullptr);
    return ok_status();
}

}  // namespace runtime::platform
