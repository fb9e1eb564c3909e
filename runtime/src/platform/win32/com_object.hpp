// The IUnknown half of a COM object written by hand (mingw-w64 has no WRL): one interface, plain
// reference counting from one, and the object deletes itself on its last Release.
// When it can go: if the Windows edition is ever built with a toolchain that has WRL (MSVC, or
// clang-cl with the Windows SDK), WRL's RuntimeClass takes its place, with webview2_callback.hpp.
#pragma once

#include <atomic>

#include "platform/win32/webview2_sdk.hpp"

namespace runtime::win32 {

template <class Interface>
class ComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace runtime::win32
