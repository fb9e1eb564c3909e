// The engine's completion and event handlers, written by hand (mingw-w64 has no WRL): one COM
// object per handler with plain reference counting, whose Invoke runs a function. Every handler
// interface of the SDK has one Invoke with two arguments, taken here from the interface itself.
// When it can go: with a toolchain that has WRL (see com_object.hpp), WRL's Callback replaces it.
#pragma once

#include <functional>

#include "platform/win32/com_object.hpp"
#include "platform/win32/com_ptr.hpp"
#include "platform/win32/webview2_sdk.hpp"

namespace runtime::win32 {

template <class Interface, class Method = decltype(&Interface::Invoke)>
class Callback;

template <class Interface, class Class, class First, class Second>
class Callback<Interface, HRESULT (Class::*)(First, Second)> final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(First, Second)>;

    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new Callback(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
        return function_ ? function_(first, second) : S_OK;
    }

private:
    explicit Callback(Function function) : function_(std::move(function)) {}
    ~Callback() = default;

    Function function_;
};

// A handler of interface `Interface` that runs `function`.
template <class Interface, class Function>
ComPtr<Interface> callback(Function&& function) {
    return Callback<Interface>::make(std::forward<Function>(function));
}

}  // namespace runtime::win32
