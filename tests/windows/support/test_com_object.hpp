// What the test engines (the recording engine and the Chromium engine) share: COM objects with
// hand-filled vtables over the SDK's C interfaces (CINTERFACE), event handler lists, and UTF-8 /
// UTF-16 text. Every slot an engine does not implement goes to `unexpected_call`, which each
// engine defines, so a test sees any use it did not plan for.
#pragma once

#ifndef CINTERFACE
#error "include with CINTERFACE defined, before <WebView2.h>"
#endif

#include <windows.h>
#include <objbase.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace test_engine {

// An interface's slot the engine does not implement was called; `kind` is the engine's own
// number for the interface.
void unexpected_call(int kind, std::size_t slot);

inline std::string narrow(const wchar_t* text) {
    if (text == nullptr)
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

inline std::wstring widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length);
    return out;
}

inline LPWSTR copy_out(const std::string& text) {
    const std::wstring wide = widen(text);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
    if (out != nullptr)
        std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    return out;
}

template <int Kind, std::size_t Slot>
HRESULT STDMETHODCALLTYPE unexpected(void*) {
    unexpected_call(Kind, Slot);
    return E_NOTIMPL;
}

template <int Kind, std::size_t... Slots>
std::array<void*, sizeof...(Slots)> unexpected_slots(std::index_sequence<Slots...>) {
    return {reinterpret_cast<void*>(&unexpected<Kind, Slots>)...};
}

template <class Vtbl, int Kind>
Vtbl unexpected_vtable() {
    static_assert(sizeof(Vtbl) % sizeof(void*) == 0);
    const auto slots =
        unexpected_slots<Kind>(std::make_index_sequence<sizeof(Vtbl) / sizeof(void*)>());
    Vtbl table;
    std::memcpy(&table, slots.data(), sizeof table);
    return table;
}

// The object behind interface `Interface` (the C struct whose first member is its vtable).
template <class Object, class Interface>
Object* self(Interface* pointer) {
    return static_cast<Object*>(pointer);
}

template <class Object>
ULONG STDMETHODCALLTYPE add_ref(typename Object::Interface* pointer) {
    return ++self<Object>(pointer)->references;
}

template <class Object>
ULONG STDMETHODCALLTYPE release(typename Object::Interface* pointer) {
    Object* object = self<Object>(pointer);
    const ULONG left = --object->references;
    if (left == 0)
        delete object;
    return left;
}

template <class Object>
HRESULT STDMETHODCALLTYPE query(typename Object::Interface* pointer, REFIID iid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || Object::offers(iid)) {
        *out = pointer;
        add_ref<Object>(pointer);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

template <class Object, class Vtbl, int Kind>
Vtbl base_vtable() {
    Vtbl table = unexpected_vtable<Vtbl, Kind>();
    table.QueryInterface = query<Object>;
    table.AddRef = add_ref<Object>;
    table.Release = release<Object>;
    return table;
}

// Handlers the program registered for one event, kept with a reference each.
template <class Handler>
struct Handlers {
    std::map<std::int64_t, Handler*> by_token;
    std::int64_t next = 1;

    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr)
            return E_POINTER;
        handler->lpVtbl->AddRef(handler);
        token->value = next;
        by_token[next++] = handler;
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        const auto found = by_token.find(token.value);
        if (found != by_token.end()) {
            found->second->lpVtbl->Release(found->second);
            by_token.erase(found);
        }
        return S_OK;
    }
    [[nodiscard]] std::vector<Handler*> all() const {
        std::vector<Handler*> out;
        for (const auto& [token, handler] : by_token)
            out.push_back(handler);
        return out;
    }
};

}  // namespace test_engine
