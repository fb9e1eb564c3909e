// RAII for GLib's C handles, and typed signal connection.
#pragma once

#include <glib-object.h>

#include <chrono>
#include <memory>
#include <string>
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
        if (object != nullptr)
            g_object_ref(object);
        return GObjectPtr(object);
    }
    GObjectPtr(const GObjectPtr& other) : GObjectPtr(share(other.object_)) {}
    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectPtr() {
        if (object_ != nullptr)
            g_object_unref(object_);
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

// A string GLib allocated for the caller, copied out and freed; null gives an empty string.
inline std::string take_string(char* text) {
    const GCharPtr owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

// A main-loop source its holder started (a timeout, an idle, a watch): removed when the holder
// goes or replaces it. A callback that ends its own source (returns G_SOURCE_REMOVE) calls
// `ended()` first, so the number is not removed twice.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : id_(id) {}
    SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { reset(); }

    void reset() {
        if (id_ != 0)
            g_source_remove(std::exchange(id_, 0));
    }
    void ended() { id_ = 0; }
    explicit operator bool() const { return id_ != 0; }

private:
    guint id_ = 0;
};

// Hands an object to GLib as a callback's user data; `take_back<T>` (a GDestroyNotify) or
// `take_back_closure_data<T>` (a GClosureNotify) is the matching notify that deletes it.
template <class T>
gpointer give_to_glib(std::unique_ptr<T> owned) {
    return owned.release();
}
template <class T>
void take_back(gpointer data) {
    const std::unique_ptr<T> owned(static_cast<T*>(data));
}
template <class T>
void take_back_closure_data(gpointer data, GClosure* /*closure*/) {
    take_back<T>(data);
}

// Runs `task` once from the main loop when it is idle at `priority`. The loop owns the task (and
// what it captures) until then, and drops it unrun if the source is removed first.
template <class Task>
guint post_once(Task task, gint priority = G_PRIORITY_DEFAULT_IDLE) {
    return g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        give_to_glib(std::make_unique<Task>(std::move(task))), take_back<Task>);
}

// Runs `task` every `interval` until it returns false; the loop owns it as `post_once` does.
template <class Task>
guint run_every(std::chrono::milliseconds interval, Task task) {
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()),
        [](gpointer data) -> gboolean {
            return (*static_cast<Task*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        give_to_glib(std::make_unique<Task>(std::move(task))), take_back<Task>);
}

// Connects a member-like callback: `Handler` is a plain function whose last argument is `Data*`.
template <class Instance, class Data, class Return, class... Args>
gulong connect(Instance* instance, const char* signal, Return (*handler)(Args...), Data* data) {
    return g_signal_connect(instance, signal, G_CALLBACK(handler), data);
}

}  // namespace runtime::gtk
