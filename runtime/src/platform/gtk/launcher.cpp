#include "platform/gtk/launcher.hpp"

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gtk/handles.hpp"
#include "platform/gtk/silent_session_bus.hpp"

namespace runtime::gtk {
namespace {

Error gerror(const GErrorPtr& error, std::string_view what) {
    return Error{std::string(what) + ": " + (error ? error->message : "unknown error"),
                 error ? error->code : 0};
}

// A target that is not an absolute address is a path; GIO wants it as a file URI.
std::string to_uri(std::string_view target) {
    std::string text(target);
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

// How long the session bus and the file manager on it together may take to answer before the
// folders open instead. A bus can stop answering at any time after the program started (its
// daemon stopped, or a file manager that holds it hangs): every step is bounded by this.
constexpr guint kRevealBoundMs = 5000;
// How long a step that was stopped may take to call back, for the waiting form.
constexpr guint kGiveUpMs = 200;

GVariant* show_items_arguments(std::span<const std::string> paths) {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths)
        g_variant_builder_add(&uris, "s", to_uri(path).c_str());
    return g_variant_new("(ass)", &uris, "");
}

// No file manager answered: the folder of each item opens with the default handler.
Status open_parents(std::span<const std::string> paths) {
    for (const auto& path : paths) {
        GCharPtr parent{g_path_get_dirname(path.c_str())};
        if (Status opened = open_default(to_uri(parent.get())); !opened)
            return opened;
    }
    return ok_status();
}

// One reveal on its way: the bus, then ShowItems on it, settled once by whichever comes first,
// the file manager's answer, a failure, or the bound. Each step still under way holds the job,
// so a late callback finds it settled and does nothing.
struct RevealJob {
    std::vector<std::string> paths;
    std::function<void(Status)> done;
    GObjectPtr<GCancellable> stop = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    GSource* bound = nullptr;  // until it fires or the job settles
    bool settled = false;
    int steps = 0;  // GIO calls that have not called back yet

    // The bound's callback holds the job too, so it is never gone before the bound is.
    void drop_bound() {
        if (bound == nullptr)
            return;
        g_source_destroy(bound);
        g_source_unref(bound);
        bound = nullptr;
    }

    void settle(bool shown) {
        if (settled)
            return;
        settled = true;
        drop_bound();
        g_cancellable_cancel(stop.get());  // the step still under way ends early
        Status status = shown ? ok_status() : open_parents(paths);
        if (done)
            std::exchange(done, nullptr)(std::move(status));
    }
};
using RevealRef = std::shared_ptr<RevealJob>;

// What a GIO callback is handed: one hold on the job for the step it ends.
gpointer hold_for_step(const RevealRef& job) {
    ++job->steps;
    return new RevealRef(job);
}
RevealRef step_ended(gpointer data) {
    std::unique_ptr<RevealRef> held(static_cast<RevealRef*>(data));
    --(*held)->steps;
    return *held;
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    const RevealRef job = step_ended(data);
    GError* raw = nullptr;
    const GVariantPtr answer{g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw)};
    const GErrorPtr ignored(raw);
    job->settle(static_cast<bool>(answer));
}

void on_bus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    const RevealRef job = step_ended(data);
    GError* raw = nullptr;
    GObjectPtr<GDBusConnection> bus =
        GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &raw));
    const GErrorPtr ignored(raw);
    if (job->settled)
        return;
    if (!bus) {
        job->settle(false);
        return;
    }
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                           "ShowItems", show_items_arguments(job->paths), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(kRevealBoundMs),
                           job->stop.get(), on_shown, hold_for_step(job));
}

gboolean on_bound(gpointer data) {
    const RevealRef job = *static_cast<RevealRef*>(data);
    if (job->bound != nullptr) {
        g_source_unref(job->bound);  // it is ending: no destroy of a source being dispatched
        job->bound = nullptr;
    }
    job->settle(false);
    return G_SOURCE_REMOVE;
}

// Starts the reveal; its callbacks and the bound run on `context` (which must be the calling
// thread's default for GIO's callbacks to arrive there too).
RevealRef start_reveal(std::vector<std::string> paths, std::function<void(Status)> done,
                       GMainContext* context) {
    auto job = std::make_shared<RevealJob>();
    job->paths = std::move(paths);
    job->done = std::move(done);
    job->bound = g_timeout_source_new(kRevealBoundMs);
    g_source_set_callback(job->bound, on_bound, new RevealRef(job),
                          [](gpointer held) { delete static_cast<RevealRef*>(held); });
    g_source_attach(job->bound, context);
    g_bus_get(G_BUS_TYPE_SESSION, job->stop.get(), on_bus, hold_for_step(job));
    return job;
}

}  // namespace

void reveal_without_waiting(std::vector<std::string> paths, std::function<void(Status)> done) {
    (void)start_reveal(std::move(paths), std::move(done), g_main_context_get_thread_default());
}

Status GioLauncher::open(std::string_view target, const std::optional<std::string>& with) {
    if (!with)
        return open_default(to_uri(target));

    // argv is {program, target}: the target can never become an option or a shell word.
    std::string program = *with;
    std::string argument(target);
    std::vector<char*> argv = {program.data(), argument.data(), nullptr};
    GError* raw = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    const auto context = launch_context_for_programs();
    const GStrvPtr environment{context ? g_app_launch_context_get_environment(context.get())
                                       : nullptr};
    if (g_spawn_async(nullptr, argv.data(), environment.get(), flags, nullptr, nullptr, nullptr,
                      &raw) == FALSE) {
        return gerror(GErrorPtr(raw), "failed to start " + program);
    }
    return ok_status();
}

Status GioLauncher::reveal(std::span<const std::string> paths) {
    // The same road, on a context of this call's own: it waits no longer than the bound, and the
    // caller's loop runs nothing meanwhile.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::optional<Status> outcome;
    const RevealRef job = start_reveal(
        {paths.begin(), paths.end()}, [&outcome](Status status) { outcome = std::move(status); },
        context);
    while (!outcome)
        g_main_context_iteration(context, TRUE);
    // A step that was stopped calls back soon after: let it, so that nothing it holds is left
    // behind with the context.
    bool gave_up = false;
    GSource* grace = g_timeout_source_new(kGiveUpMs);
    g_source_set_callback(
        grace,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &gave_up, nullptr);
    g_source_attach(grace, context);
    while (job->steps > 0 && !gave_up)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(grace);
    g_source_unref(grace);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::move(*outcome);
}

void GioLauncher::reveal_later(std::vector<std::string> paths, std::function<void(Status)> done) {
    reveal_without_waiting(std::move(paths), std::move(done));
}

}  // namespace runtime::gtk
