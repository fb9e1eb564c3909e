// A value or an error, for everything that can fail at run time.
#pragma once

#include <cassert>
#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace runtime {

struct Error {
    // What kind of failure this is, where callers answer kinds differently.
    enum class Kind {
        Failed,        // the operation was tried and failed; the message says why
        NotAvailable,  // this platform has no such facility
    };

    std::string message;
    long native_code = 0;  // the platform's own error number, when there is one
    Kind kind = Kind::Failed;
};

// "This platform has no such facility": what a backend answers for something it does not offer.
inline Error not_available() {
    return Error{"not available on this platform", 0, Error::Kind::NotAvailable};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
    // A value that converts to T (text becoming a JSON value, say).
    template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, T> &&
             !std::same_as<std::remove_cvref_t<U>, Error> && std::convertible_to<U, T>)
        Result(U&& value)  // NOLINT: implicit by design
        : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    // A result of a value that converts to T (a list becoming a JSON value, say).
    template <class U>
    requires(!std::same_as<U, T> && std::convertible_to<U, T>)
        Result(Result<U> other)  // NOLINT: implicit by design
        : state_(other.ok() ? State(std::in_place_index<0>, T(std::move(other).value()))
                            : State(std::in_place_index<1>, other.error())) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

    // The next step, run on the value; or this error, passed on without running it. `next`
    // returns a Result.
    template <class Next>
    auto and_then(Next&& next) && -> std::invoke_result_t<Next, T&&> {
        if (!ok())
            return error();
        return std::forward<Next>(next)(std::move(*this).value());
    }

private:
    using State = std::variant<T, Error>;
    State state_;
};

// The first failed result's error, or null when every one succeeded.
template <class... T>
const Error* first_error(const Result<T>&... results) {
    const Error* found = nullptr;
    ((found == nullptr && !results.ok() ? (found = &results.error()) : found), ...);
    return found;
}

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() {
    return Unit{};
}

}  // namespace runtime
