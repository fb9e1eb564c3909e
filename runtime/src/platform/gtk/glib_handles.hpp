// RAII for GLib's C handles, and typed signal connection.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace runtime::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of its own.
    static GObjectPtr share(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(share(other.object_)) {}
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() {
        if (object_ != nullptr) g_object_unref(object_);
    }

    [[nodiscard]] T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

// Connects a member-like callback: `Handler` is a plain function whose last argument is `Data*`.
template <class Instance, class Data, class Return, class... Args>
gulong connect(Instance* instance, const char* signal, Return (*handler)(Args...), Data* data) {
    return g_signal_connect(instance, signal, G_CALLBACK(handler), data);
}

}  // namespace runtime::gtk
