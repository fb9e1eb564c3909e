#include "app/throw_site.hpp"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <typeinfo>

#ifdef ZEMTORA_HAVE_LIBBACKTRACE
// The part of libbacktrace's interface used here (backtrace.h, which ships in the compiler's own
// include folder, beside headers that must not be mixed into another compiler's).
extern "C" {
struct backtrace_state;
using backtrace_error_callback = void (*)(void* data, const char* message, int number);
using backtrace_full_callback = int (*)(void* data, std::uintptr_t pc, const char* file, int line,
                                        const char* function);
backtrace_state* backtrace_create_state(const char* file, int threaded,
                                        backtrace_error_callback error, void* data);
int backtrace_pcinfo(backtrace_state* state, std::uintptr_t pc, backtrace_full_callback callback,
                     backtrace_error_callback error, void* data);
}
#endif

namespace runtime::platform {
namespace {

// An exception that no handler takes ends in std::terminate straight from the throw, before any
// frame is unwound: the throwing function is then the caller of the runtime's throw entry on the
// current stack. (One ended by a catch, or by a noexcept frame with clean-ups, was unwound up to
// that frame first: then no site is left on the stack.)
bool is_throw_entry(void* pc) {
    Dl_info info{};
    if (dladdr(pc, &info) == 0 || info.dli_sname == nullptr)
        return false;
    return std::strcmp(info.dli_sname, "__cxa_throw") == 0 ||
           std::strcmp(info.dli_sname, "__cxa_rethrow") == 0;
}

struct Where {
    const char* file = nullptr;
    int line = 0;
};

#ifdef ZEMTORA_HAVE_LIBBACKTRACE
// The source line of `pc` from the debug information of the object that holds it; for code
// inlined there, the innermost line.
Where source_line(std::uintptr_t pc) {
    static backtrace_state* state = backtrace_create_state(
        nullptr, 0, [](void*, const char*, int) {}, nullptr);
    Where where;
    if (state == nullptr)
        return where;
    backtrace_pcinfo(
        state, pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char*) {
            auto* found = static_cast<Where*>(data);
            if (found->file == nullptr && file != nullptr)
                *found = {file, line};
            return 0;
        },
        [](void*, const char*, int) {}, &where);
    return where;
}
#else
Where source_line(std::uintptr_t /*pc*/) {
    return {};
}
#endif

// The last throw of this thread from the program's own code, noted on its way into the runtime's
// throw entry (the link wraps that entry): the thrown object and the address right after the call.
thread_local const void* last_thrown = nullptr;
thread_local void* last_throw_return = nullptr;

// The object that `current` holds: libstdc++'s exception pointer is that object's address and
// nothing else (checked below), and the standard offers no way to read it.
const void* object_of(const std::exception_ptr& current) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    // NOLINTNEXTLINE(bugprone-undefined-memory-manipulation): reads the one pointer it holds
    std::memcpy(&object, &current, sizeof object);
    return object;
}

}  // namespace

std::string_view throw_site(char* buffer, std::size_t size) {
    void* frames[64];
    int count = 0;
    int first = -1;
    const std::exception_ptr current = std::current_exception();
    if (last_throw_return != nullptr && object_of(current) == last_thrown) {
        // Thrown by the program's own code: the noted site holds even after the stack was unwound
        // on the way to a frame that ended it.
        frames[0] = last_throw_return;
        first = 0;
        count = 1;
    } else {
        // Thrown elsewhere (inside a library): the throwing frame, while the stack still holds it.
        count = backtrace(frames, static_cast<int>(std::size(frames)));
        for (int i = 0; i < count && first < 0; ++i) {
            if (is_throw_entry(frames[i]))
                first = i + 1;
        }
        if (first < 0 || first >= count)
            return {};
    }
    // A return address points past its call: look one byte back. The first frame with a source
    // line is the site (a throw inside the standard library names the line in our code that
    // called it); with no debug information anywhere, the first frame's object and offset.
    int length = 0;
    for (int i = first; i < count && length == 0; ++i) {
        const Where where = source_line(reinterpret_cast<std::uintptr_t>(frames[i]) - 1);
        if (where.file != nullptr)
            length = std::snprintf(buffer, size, "%s:%d", where.file, where.line);
    }
    Dl_info info{};
    if (length == 0 && dladdr(frames[first], &info) != 0 && info.dli_fname != nullptr) {
        const auto offset = reinterpret_cast<std::uintptr_t>(frames[first]) - 1 -
                            reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        length = std::snprintf(buffer, size, "%s+0x%zx", info.dli_fname,
                               static_cast<std::size_t>(offset));
    }
    if (length <= 0)
        return {};
    return {buffer, std::min(static_cast<std::size_t>(length), size - 1)};
}

}  // namespace runtime::platform

// The wrapped throw entry (-Wl,--wrap=__cxa_throw): notes the site, then throws as ever.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));
[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    runtime::platform::last_thrown = object;
    runtime::platform::last_throw_return = __builtin_return_address(0);
    __real___cxa_throw(object, type, destroy);
}
}
