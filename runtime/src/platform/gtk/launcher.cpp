/*
 * Opens addresses and files with the desktop's default handler or a named program, and shows files
 * in the file manager. A target without a named program becomes a URI first; a named program is
 * spawned with the target as given. Showing files asks the file manager over the session bus and
 * falls back to opening their parent folders. The blocking and the callback-driven variants share
 * the request arguments and that fallback.
 */
#include "platform/gtk/launcher.hpp"

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/silent_session_bus.hpp"

namespace runtime::gtk {
namespace {

// A null `error` gives "unknown error" and code 0. The message is copied, so the GError may be
// freed right after.
Error gerror(const GErrorPtr& error, std::string_view what) {
    return Error{std::string(what) + ": " + (error ? error->message : "unknown error"),
                 error ? error->code : 0};
}

// A target that is not an absolute address is a path; GIO wants it as a file URI.
std::string to_uri(std::string_view target) {
    std::string text(target);
    // "mailto:x" has the scheme "mailto" and passes unchanged; "/tmp/a b" has none, so it goes on
    // as a path and its space comes out as %20.
    if (GCharPtr scheme{g_uri_parse_scheme(text.c_str())};
        scheme && std::string_view(scheme.get()).size() > 1) {
        return text;  // one-letter "schemes" are drive letters, not addresses
    }
    GObjectPtr<GFile> file = GObjectPtr<GFile>::adopt(g_file_new_for_path(text.c_str()));
    GCharPtr uri{g_file_get_uri(file.get())};
    return uri.get();
}

Status open_default(const std::string& uri) {
    GError* raw = nullptr;
    const auto context = launch_context_for_programs();
    if (g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw) == FALSE) {
        return gerror(GErrorPtr(raw), "failed to open " + uri);
    }
    return ok_status();
}

// How long the file manager may take to answer before its folders open instead.
constexpr int kShowItemsTimeoutMs = 5000;

// The result carries a floating reference, which the D-Bus call it is passed to takes over, so the
// caller must not free it. `g_variant_new` also ends the builder, which needs no clearing.
GVariant* show_items_arguments(std::span<const std::string> paths) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths)
        g_variant_builder_add(&uris, "s", to_uri(path).c_str());
    return g_variant_new("(ass)", &uris, "");
}

// No file manager answered: the folder of each item opens with the default handler.
Status open_parents(std::span<const std::string> paths) {
    // The first folder that fails ends the loop, with earlier ones already opened; an empty list
    // succeeds. Equal parents are not merged: /a/x and /a/y open /a twice.
    for (const auto& path : paths) {
        GCharPtr parent{g_path_get_dirname(path.c_str())};
        if (Status opened = open_default(to_uri(parent.get())); !opened)
            return opened;
    }
    return ok_status();
}

// The state of one `reveal_without_waiting` call, which travels through GIO as raw user data. A
// callback puts it back into a unique_ptr first, so that an early return frees it too.
struct RevealJob {
    std::vector<std::string> paths;
    std::function<void(Status)> done;

    void finish(Status status) const {
        if (done)
            done(std::move(status));
    }
};

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
    GError* raw = nullptr;
    const GVariantPtr answer{g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw)};
    const GErrorPtr ignored(raw);
    // A null answer covers a missing file manager, an error reply and the timeout alike. The
    // reason is dropped: `done` gets the outcome of the fallback.
    job->finish(answer ? ok_status() : open_parents(job->paths));
}

void on_bus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &raw));
    const GErrorPtr ignored(raw);
    if (!bus) {
        job->finish(open_parents(job->paths));
        return;
    }
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", show_items_arguments(job->paths), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, on_shown, job.release());
}

}  // namespace

void reveal_without_waiting(std::vector<std::string> paths, std::function<void(Status)> done) {
    // On the heap, because the callbacks run after this function has returned.
    auto job = std::make_unique<RevealJob>(RevealJob{std::move(paths), std::move(done)});
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, job.release());
}

Status GioLauncher::open(std::string_view target, const std::optional<std::string>& with) {
    if (!with)
        return open_default(to_uri(target));

    // argv is {program, target}: the target can never become an option or a shell word.
    std::string program = *with;
    std::string argument(target);
    // argv takes writable pointers, hence the two local copies, which must live until the spawn
    // call returns.
    std::vector<char*> argv = {program.data(), argument.data(), nullptr};
    GError* raw = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    const auto context = launch_context_for_programs();
    const GStrvPtr environment{context ? g_app_launch_context_get_environment(context.get())
                                       : nullptr};
    // Success means that the program started; its exit status is not seen. A null environment lets
    // it inherit this process's.
    if (g_spawn_async(nullptr, argv.data(), environment.get(), flags, nullptr, nullptr, nullptr,
                      &raw) == FALSE) {
        return gerror(GErrorPtr(raw), "failed to start " + program);
    }
    return ok_status();
}

Status GioLauncher::reveal(std::span<const std::string> paths) {
    // One error slot serves both calls. GLib wants it null on entry, which holds for the second
    // call because it runs only when the first returned a bus.
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    if (bus) {
        const GVariantPtr result{g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", show_items_arguments(paths), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw)};
        if (result)
            return ok_status();
    }
    GErrorPtr ignored(raw);  // no file manager on the bus: fall back to opening the folders
    return open_parents(paths);
}

}  // namespace runtime::gtk
