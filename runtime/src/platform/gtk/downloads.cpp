/*
 * Takes each download from the engine's start signal to a saved file or a failure. A started
 * download becomes an item, waits in a queue for the one file chooser, is received into a reserved
 * partial file and is renamed when finished. The items list owns the items, while the queue, the
 * chooser state, the signal handlers and the bars refer to them by raw pointer. An item must
 * therefore leave through the removal method, which clears those references before freeing it.
 */
#include "platform/gtk/downloads.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/gtk/download_bar.hpp"
#include "platform/gtk/download_files.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/platform.hpp"
#include "platform/gtk/short_download.hpp"
#include "platform/gtk/window.hpp"
#include "runtime/download_names.hpp"

namespace runtime::gtk {

// One tracked download. It is held by unique_ptr so that its address stays the same while the list
// changes, since signal handlers and bar actions keep that address.
struct Downloads::Item {
    // Starting lasts until the engine asks for a destination, Waiting while the item is queued,
    // Choosing while its chooser is open, and Running from the user's choice on. Saved and Failed
    // are final.
    enum class State { Starting, Waiting, Choosing, Running, Saved, Failed };

    Downloads* owner = nullptr;
    GObjectPtr<WebKitDownload> download;
    BrowserWindow* window = nullptr;
    State state = State::Starting;
    std::string name;        // the sanitised suggestion
    std::string chosen;      // the path the user chose
    bool replace = false;    // the user confirmed replacing an existing file of that name
    std::string partial;     // the reserved temporary file, once there is one
    std::string saved;       // the final path
    bool cancelled = false;  // by the user, or because the window went
    std::string failure;
    std::unique_ptr<DownloadBar> bar;

    // True until the user has chosen a path; these are the items counted against the limit for
    // each window.
    [[nodiscard]] bool waiting() const {
        return state == State::Starting || state == State::Waiting || state == State::Choosing;
    }
    // In a final state there is nothing left to cancel and no partial file to discard, so removal
    // leaves the disk alone.
    [[nodiscard]] bool over() const { return state == State::Saved || state == State::Failed; }
};

namespace {

// Keeps the engine from choosing a destination of its own for a download that is being refused.
gboolean refuse_destination(WebKitDownload* /*download*/, gchar* /*suggested*/,
                            gpointer /*unused*/) {
    return TRUE;
}

std::string start_folder() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string folder = download_folder(
        configured != nullptr ? std::optional<std::string>(configured) : std::nullopt,
        g_get_home_dir());
    // Creates the folder if needed, so that the chooser can open in it on a new account.
    g_mkdir_with_parents(folder.c_str(), 0755);
    return folder;
}

}  // namespace

Downloads::Downloads(GtkPlatform& platform) : platform_(platform) {}

Downloads::~Downloads() {
    close_chooser();
    // The weak pointer sets this to null if the context died first, in which case there is no
    // handler left to disconnect.
    if (context_ != nullptr) {
        g_signal_handler_disconnect(context_, started_handler_);
        // Without this GLib would later write null into a member of a destroyed object.
        g_object_remove_weak_pointer(G_OBJECT(context_), reinterpret_cast<gpointer*>(&context_));
    }
    while (!items_.empty()) {
        Item* item = items_.back().get();
        item->cancelled = true;
        // Going through the removal method cancels unfinished downloads and deletes their partial
        // files. Each call erases one item, so the loop ends.
        remove(item);
    }
}

void Downloads::attach(WebKitWebContext* context) {
    context_ = context;
    // No reference is held on the context, so this weak pointer is how its end is noticed.
    g_object_add_weak_pointer(G_OBJECT(context_), reinterpret_cast<gpointer*>(&context_));
    started_handler_ = connect(context, "download-started", on_started, this);
}

BrowserWindow* Downloads::window_of(WebKitDownload* download) const {
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download that no page started has no view, and so no window to ask in.
    if (view == nullptr)
        return nullptr;
    for (BrowserWindow* window : platform_.windows_in_order()) {
        if (window->web_view() == view)
            return window;
    }
    return nullptr;
}

std::size_t Downloads::waiting_in(const BrowserWindow* window) const {
    return static_cast<std::size_t>(
        std::count_if(items_.begin(), items_.end(),
                      [&](const auto& item) { return item->window == window && item->waiting(); }));
}

void Downloads::on_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                           Downloads* self) {
    BrowserWindow* window = self->window_of(download);
    if (window == nullptr || window->window() == nullptr ||
        self->waiting_in(window) >= kMaxWaiting) {
        // No window to ask in, or the page already has enough questions waiting: refused before
        // anything reaches the disk.
        g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
        webkit_download_cancel(download);
        return;
    }
    auto item = std::make_unique<Item>();
    item->owner = self;
    // The item's own reference keeps the download alive for the later disconnect and cancel calls.
    item->download = GObjectPtr<WebKitDownload>::share(download);
    item->window = window;
    connect(download, "decide-destination", on_decide, item.get());
    connect(download, "notify::estimated-progress", on_progress, item.get());
    connect(download, "failed", on_failed, item.get());
    connect(download, "finished", on_finished, item.get());
    // Moving the unique_ptr leaves the item where it is, so the pointer given to the handlers
    // above stays valid.
    self->items_.push_back(std::move(item));
}

gboolean Downloads::on_decide(WebKitDownload* /*download*/, gchar* suggested, Item* item) {
    // A repeated signal must not put the same item in the queue twice.
    if (item->state != Item::State::Starting)
        return TRUE;
    item->name = sanitize_download_name(suggested != nullptr ? suggested : "");
    item->state = Item::State::Waiting;
    item->owner->queue_.push_back(item);
    item->owner->ask_next();
    return TRUE;  // the destination comes once the user has answered
}

// Opens the chooser for the next queued item that can still be asked about. A chooser that is
// already open blocks this, so it is called again whenever one closes.
void Downloads::ask_next() {
    if (chooser_ != nullptr)
        return;
    while (!queue_.empty()) {
        Item* item = queue_.front();
        queue_.pop_front();
        // An entry may have changed state or lost its window while it waited; it is dropped from
        // the queue and the next one is tried.
        if (item->state != Item::State::Waiting || item->window == nullptr ||
            item->window->window() == nullptr)
            continue;

        item->state = Item::State::Choosing;
        asking_ = item;
        chooser_ = gtk_file_chooser_native_new("Save Download", item->window->window(),
                                               GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), TRUE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_);
        // The decision to replace an existing file relies on this question having been asked.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // The answer is read as a file name and later used with rename, so it must be a local
        // path.
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_current_folder(chooser, start_folder().c_str());
        gtk_file_chooser_set_current_name(chooser, item->name.c_str());
        connect(GTK_NATIVE_DIALOG(chooser_), "response", on_response, this);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_));
        return;
    }
}

void Downloads::close_chooser() {
    if (chooser_ == nullptr)
        return;
    // Cleared before anything else, so that a nested call returns at once and the next chooser can
    // be opened.
    GtkFileChooserNative* chooser = std::exchange(chooser_, nullptr);
    asking_ = nullptr;
    // Hiding the dialog must not deliver another response to this object.
    g_signal_handlers_disconnect_by_data(chooser, this);
    // This often runs inside the chooser's own response (and, after a question whether to
    // replace, inside that question's loop): hide it now, let it go once GTK has unwound.
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    post_once([owned = GObjectPtr<GtkFileChooserNative>::adopt(chooser)] {
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(owned.get()));
    });
}

void Downloads::on_response(GtkNativeDialog* dialog, gint response, Downloads* self) {
    // Both the item and the file name are read before the chooser is closed, because closing
    // clears the item being asked about.
    Item* item = self->asking_;
    GCharPtr chosen;
    // Any other response leaves the name null, which is handled below as a cancel.
    if (response == GTK_RESPONSE_ACCEPT)
        chosen.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    self->close_chooser();

    if (item != nullptr && item->state == Item::State::Choosing) {
        if (chosen) {
            self->start_writing(*item, chosen.get());
        } else {
            // Nothing was written yet; the engine may say no more about a download it never
            // had a destination for.
            item->cancelled = true;
            self->remove(item);
        }
    }
    self->ask_next();
}

// Turns the chosen path into a running download: shows the bar, reserves the partial file beside
// the chosen name and gives the engine its destination.
void Downloads::start_writing(Item& item, const std::string& chosen) {
    item.chosen = chosen;
    // The chooser asked before accepting an existing name: only then may the finished download
    // replace it, and only at the end.
    item.replace = g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS) != FALSE;
    GCharPtr folder{g_path_get_dirname(chosen.c_str())};
    GCharPtr name{g_path_get_basename(chosen.c_str())};
    item.state = Item::State::Running;
    // The bar comes before the reservation, so that a failure to reserve has a place to be shown.
    show_bar(item);

    auto partial = reserve_partial_file(folder.get(), name.get());
    if (!partial) {
        // Set before the cancel, because the failure handler keeps a reason that is already there;
        // otherwise the bar would only say "cancelled".
        item.failure = partial.error().message;
        webkit_download_cancel(item.download.get());
        return;
    }
    // Recorded before the engine learns the destination, so that each later failure path can find
    // the file to discard.
    item.partial = *partial;
    GCharPtr uri{g_filename_to_uri(item.partial.c_str(), nullptr, nullptr)};
    // The engine replaces only the empty file reserved for it.
    webkit_download_set_allow_overwrite(item.download.get(), TRUE);
    webkit_download_set_destination(item.download.get(), uri.get());
}

void Downloads::show_bar(Item& item) {
    if (item.window == nullptr || item.window->window() == nullptr)
        return;
    GCharPtr shown{g_path_get_basename(item.chosen.c_str())};
    // The item owns the bar that holds these actions, so the pointer lives as long as they do.
    Item* target = &item;
    item.bar = std::make_unique<DownloadBar>(
        item.window->layout(), shown.get(),
        DownloadBar::Actions{
            .cancel =
                [target] {
                    // Marked first, so that the finish handler removes the item instead of leaving
                    // a failure on its bar.
                    target->cancelled = true;
                    webkit_download_cancel(target->download.get());
                },
            .show =
                [target] {
                    const std::string paths[] = {target->saved};
                    const Status revealed = target->owner->platform_.launcher().reveal(paths);
                    // Failing to show the file leaves the download saved; it only adds a note to
                    // the bar.
                    if (!revealed && target->bar) {
                        target->bar->note("Could not show " + target->saved + ": " +
                                          revealed.error().message);
                    }
                },
            .close = [target] { target->owner->remove(target); },
        });
}

void Downloads::on_progress(WebKitDownload* download, GParamSpec* /*property*/, Item* item) {
    if (item->bar == nullptr || item->state != Item::State::Running)
        return;
    const guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const bool known = response != nullptr && webkit_uri_response_get_content_length(response) > 0;
    // Without a positive content length there is no total to measure against, so -1.0 stands for
    // an unknown fraction and only the received bytes are meaningful.
    item->bar->progress(known ? webkit_download_get_estimated_progress(download) : -1.0, received);
}

// Records the reason and clears the disk, but leaves the bar and the item alone: WebKit emits
// "finished" after "failed", and that handler does the rest.
void Downloads::on_failed(WebKitDownload* /*download*/, GError* error, Item* item) {
    if (item->over())
        return;
    if (item->failure.empty()) {
        const bool by_user =
            g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
        item->failure =
            by_user ? "cancelled" : (error != nullptr ? error->message : "the download failed");
    }
    if (!item->partial.empty())
        discard_partial_file(item->partial);
    item->state = Item::State::Failed;
}

void Downloads::on_finished(WebKitDownload* download, Item* item) {
    Downloads* self = item->owner;
    // Checked before the rename, so that a truncated file never takes the chosen name or replaces
    // an existing file.
    if (item->state == Item::State::Running && ended_short(download)) {
        discard_partial_file(item->partial);
        item->failure = "the connection ended before the whole file arrived";
        item->state = Item::State::Failed;
    } else if (item->state == Item::State::Running) {
        auto saved = commit_partial_file(item->partial, item->chosen, item->replace);
        if (saved) {
            // This may differ from the chosen path, for example "report (1).txt" when "report.txt"
            // was taken in the meantime.
            item->saved = *saved;
            item->state = Item::State::Saved;
            if (item->bar)
                item->bar->saved(item->saved);
        } else {
            discard_partial_file(item->partial);
            item->failure = saved.error().message;
            item->state = Item::State::Failed;
        }
    } else if (!item->over()) {
        item->state = Item::State::Failed;  // finished without a word: nothing is kept
        if (!item->partial.empty())
            discard_partial_file(item->partial);
    }

    if (item->state == Item::State::Failed) {
        // What the user stopped simply goes; a failure stays on its bar until closed.
        if (item->cancelled || item->bar == nullptr) {
            // This frees the item, so the return below is needed before the window is read from
            // it.
            self->remove(item);
            return;
        }
        item->bar->failed(item->failure);
    }
    self->trim_finished_bars(item->window);
}

void Downloads::trim_finished_bars(const BrowserWindow* window) {
    // Collected first, because removing an item changes the list being walked.
    std::vector<Item*> finished;
    for (const auto& item : items_) {
        if (item->window == window && item->over())
            finished.push_back(item.get());
    }
    // Removes the earliest started ones. With a limit of 3 and five finished items, i takes 0 and
    // 1 and two are removed. Adding to i rather than subtracting from the size avoids unsigned
    // wraparound when there are fewer items than the limit.
    for (std::size_t i = 0; i + kMaxFinishedBars < finished.size(); ++i)
        remove(finished[i]);
}

// Cancels what the window still had under way and forgets its finished items, whose saved files
// stay on disk.
void Downloads::window_gone(BrowserWindow* window) {
    if (asking_ != nullptr && asking_->window == window)
        close_chooser();
    std::vector<Item*> gone;
    for (const auto& item : items_) {
        if (item->window == window)
            gone.push_back(item.get());
    }
    for (Item* item : gone) {
        item->cancelled = true;
        remove(item);
    }
    // The closed window may have held the only chooser, so downloads waiting in other windows get
    // their turn.
    ask_next();
}

// Ends all tracking of an item and frees it; the caller must not use the pointer afterwards.
void Downloads::remove(Item* item) {
    // Nothing of the engine calls into this item from here on.
    g_signal_handlers_disconnect_by_data(item->download.get(), item);
    if (!item->over()) {
        webkit_download_cancel(item->download.get());
        if (!item->partial.empty())
            discard_partial_file(item->partial);
    }
    if (asking_ == item)
        close_chooser();
    std::erase(queue_, item);
    // Comes last because it destroys the item, and its bar with it.
    std::erase_if(items_, [item](const auto& held) { return held.get() == item; });
}

}  // namespace runtime::gtk
