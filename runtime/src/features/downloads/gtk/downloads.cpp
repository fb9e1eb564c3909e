/*
 * Takes each download the engine starts from a refusal or a question to the user through to a file
 * with its final name. on_started turns a signal into an Item, on_decide holds or queues it, and
 * ask_next shows one chooser at a time for all windows. The answer leads through
 * destination_chosen to start_writing, where the engine is first given a path, and on_finished
 * commits or drops the result. Engine handlers, the queue and asking_ all hold raw Item pointers
 * owned by items_, so an Item may be destroyed only through remove, which clears them first.
 */
#include "features/downloads/gtk/downloads.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "features/downloads/gtk/download_bar.hpp"
#include "features/downloads/gtk/download_files.hpp"
#include "features/downloads/gtk/short_download.hpp"
#include "platform/gtk/handles.hpp"
#include "platform/gtk/launcher.hpp"
#include "platform/gtk/platform.hpp"
#include "platform/gtk/window.hpp"
#include "runtime/download_names.hpp"

namespace runtime::gtk {

// One download from its start until its bar is closed. The usual path is Starting, Waiting,
// Choosing, Running, Saved. Held comes before Waiting when the page acted without a click, and
// declining to replace a file goes from Choosing back to Waiting.
struct Downloads::Item {
    enum class State { Starting, Held, Waiting, Choosing, Running, Saved, Failed };

    Downloads* owner = nullptr;
    GObjectPtr<WebKitDownload> download;
    BrowserWindow* window = nullptr;
    State state = State::Starting;
    std::string name;    // the sanitised suggestion
    std::string chosen;  // the path the user chose
    // The file the user confirmed replacing, as it was when asked: only that very file may be
    // replaced, and only at the end.
    std::optional<FileIdentity> confirmed;
    // Sits in the same folder as the chosen path, so the final step is a rename within one folder
    // and not a copy.
    std::string partial;     // the reserved temporary file, once there is one
    std::string note;        // its note in the registry of unfinished downloads
    std::string saved;       // the final path
    bool cancelled = false;  // by the user, or because the window went
    bool asked_for = false;  // started right after a click or key press in the page
    // Set before webkit_download_cancel when the program itself gives up, because on_failed fills
    // it only while it is empty.
    std::string failure;
    std::unique_ptr<DownloadBar> bar;

    // True for each state in which the engine has no destination yet. These are the items that
    // waiting_in counts and block refuses.
    [[nodiscard]] bool waiting() const {
        return state == State::Starting || state == State::Held || state == State::Waiting ||
               state == State::Choosing;
    }
    // Once true, the files are settled: remove neither cancels such an item nor deletes anything
    // for it.
    [[nodiscard]] bool over() const { return state == State::Saved || state == State::Failed; }
};

// What one window's page may still ask, and the bar that says it may not.
struct Downloads::Page {
    DownloadQuestions questions;
    std::unique_ptr<DownloadBar> blocked_bar;
    // The last click or key press the page's view received.
    std::optional<DownloadQuestions::Clock::time_point> last_input;
    // The user let the page download without a click; until then such downloads are held.
    bool unasked_allowed = false;
    // One bar speaks for all the downloads held in this window, and its answer applies to all of
    // them.
    std::unique_ptr<DownloadBar> held_bar;
};

namespace {

// Keeps the engine from choosing a destination of its own for a download that is being refused.
gboolean refuse_destination(WebKitDownload* /*download*/, gchar* /*suggested*/,
                            gpointer /*unused*/) {
    // TRUE tells the engine that the destination is being handled here, so its default handler
    // does not pick one.
    return TRUE;
}

std::string start_folder() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::string folder = download_folder(
        configured != nullptr ? std::optional<std::string>(configured) : std::nullopt,
        g_get_home_dir());
    // The folder may not exist yet, and the chooser is about to open in it.
    g_mkdir_with_parents(folder.c_str(), 0755);
    return folder;
}

DownloadQuestions::Clock::time_point now() {
    return DownloadQuestions::Clock::now();
}

}  // namespace

Downloads::Downloads(GtkPlatform& platform) : platform_(platform) {}

Downloads::~Downloads() {
    *alive_ = nullptr;
    // Emission hooks belong to the signal and not to an object, so they would go on calling with a
    // dangling pointer if left in place.
    for (const auto& [signal, hook] : input_hooks_)
        g_signal_remove_emission_hook(signal, hook);
    stop_asking();
    // The weak pointer has set context_ to null if the context went first, and its handlers went
    // with it. Otherwise the weak pointer must be taken back, or GLib would later write into this
    // freed object.
    if (context_ != nullptr) {
        g_signal_handler_disconnect(context_, started_handler_);
        g_object_remove_weak_pointer(G_OBJECT(context_), reinterpret_cast<gpointer*>(&context_));
    }
    // remove erases the item from items_, so taking the last one each time ends the loop without
    // an iterator that could go stale.
    while (!items_.empty()) {
        Item* item = items_.back().get();
        item->cancelled = true;
        remove(item);
    }
}

void Downloads::attach(WebKitWebContext* context, const std::string& registry) {
    context_ = context;
    // Nothing here keeps the context alive; this clears context_ when it is destroyed, which the
    // destructor relies on.
    g_object_add_weak_pointer(G_OBJECT(context_), reinterpret_cast<gpointer*>(&context_));
    started_handler_ = connect(context, "download-started", on_started, this);
    // Every click and key press a page's view receives, wherever in the program it arrives.
    for (const char* name : {"button-press-event", "key-press-event"}) {
        const guint signal = g_signal_lookup(name, GTK_TYPE_WIDGET);
        input_hooks_.emplace_back(
            signal, g_signal_add_emission_hook(signal, 0, on_user_input, this, nullptr));
    }
    registry_ = registry;
    if (!registry_.empty()) {
        g_mkdir_with_parents(registry_.c_str(), 0700);
        // Must come before this object writes notes of its own: the sweep takes any note it finds
        // as left over and would remove the empty reserved file of a running download.
        remove_abandoned_reservations(registry_);
    }
}

BrowserWindow* Downloads::window_of(WebKitDownload* download) const {
    WebKitWebView* view = webkit_download_get_web_view(download);
    // A download need not come from a page, and then there is no view and no window to ask in.
    if (view == nullptr)
        return nullptr;
    for (BrowserWindow* window : platform_.windows_in_order()) {
        if (window->web_view() == view)
            return window;
    }
    return nullptr;
}

// Counts items from the moment they start, before the engine has asked for a destination, so a
// burst of starts reaches kMaxWaiting without a single question having been shown.
std::size_t Downloads::waiting_in(const BrowserWindow* window) const {
    return static_cast<std::size_t>(
        std::count_if(items_.begin(), items_.end(),
                      [&](const auto& item) { return item->window == window && item->waiting(); }));
}

bool Downloads::blocked(const BrowserWindow* window) const {
    const auto found = pages_.find(window);
    // A window gets its Page only when something has to be remembered about it, so having none
    // means it is not blocked.
    return found != pages_.end() && found->second && found->second->questions.blocked(now());
}

gboolean Downloads::on_user_input(GSignalInvocationHint* /*hint*/, guint count,
                                  const GValue* values, gpointer data) {
    auto* self = static_cast<Downloads*>(data);
    // The first value of an emission is the object it is for. The hook sees these signals for all
    // widgets, so whatever is not a web view, such as a menu or the window itself, is passed over.
    GObject* target = count > 0 ? static_cast<GObject*>(g_value_get_object(&values[0])) : nullptr;
    if (target == nullptr || !WEBKIT_IS_WEB_VIEW(target))
        return TRUE;
    for (BrowserWindow* window : self->platform_.windows_in_order()) {
        if (G_OBJECT(window->web_view()) == target) {
            auto& page = self->pages_[window];
            if (!page)
                page = std::make_unique<Page>();
            page->last_input = now();
        }
    }
    return TRUE;  // stays for the next emission
}

bool Downloads::asked_for(const BrowserWindow* window) const {
    const auto found = pages_.find(window);
    if (found == pages_.end() || !found->second)
        return false;
    const Page& page = *found->second;
    // Input exactly kGestureLasts old still counts. With no input at all the answer is no, unless
    // the user has allowed this page to download unasked.
    return page.unasked_allowed || (page.last_input && now() - *page.last_input <= kGestureLasts);
}

void Downloads::on_started(WebKitWebContext* /*context*/, WebKitDownload* download,
                           Downloads* self) {
    BrowserWindow* window = self->window_of(download);
    if (window == nullptr || window->window() == nullptr || self->blocked(window) ||
        self->waiting_in(window) >= kMaxWaiting) {
        // No window to ask in, a page the user stopped asking, or one that already has enough
        // questions waiting: refused before anything reaches the disk.
        g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
        // The refusing handler is connected before this call, so the engine gets no chance to use
        // a default destination in between. No Item exists for such a download.
        webkit_download_cancel(download);
        return;
    }
    auto item = std::make_unique<Item>();
    item->owner = self;
    item->download = GObjectPtr<WebKitDownload>::share(download);
    item->window = window;
    // Judged now, since the engine may ask for a destination only after a slow server has
    // answered, when the click would look too old.
    item->asked_for = self->asked_for(window);
    // The handlers keep this raw pointer. Moving the unique_ptr into items_ does not move the
    // Item, and remove disconnects by the same pointer before freeing it.
    connect(download, "decide-destination", on_decide, item.get());
    connect(download, "notify::estimated-progress", on_progress, item.get());
    connect(download, "failed", on_failed, item.get());
    connect(download, "finished", on_finished, item.get());
    self->items_.push_back(std::move(item));
}

// Returns TRUE on each path, which leaves the engine waiting until start_writing sets a
// destination or the download is cancelled.
gboolean Downloads::on_decide(WebKitDownload* /*download*/, gchar* suggested, Item* item) {
    if (item->state != Item::State::Starting)
        return TRUE;
    Downloads* self = item->owner;
    if (self->blocked(item->window)) {
        // This frees the item, so nothing below may touch it.
        self->refuse(item);
        return TRUE;
    }
    item->name = sanitize_download_name(suggested != nullptr ? suggested : "");
    // Checked a second time because the user may have clicked, or allowed the page, between the
    // start and this signal. Either moment is enough.
    if (!item->asked_for && !self->asked_for(item->window)) {
        self->hold(*item);
        return TRUE;
    }
    item->state = Item::State::Waiting;
    self->queue_.push_back(item);
    self->ask_next();
    return TRUE;  // the destination comes once the user has answered
}

// Opens the next question, or does nothing while one is open. Whoever ends a question clears
// asking_ and then calls this, otherwise the queue would stand still.
void Downloads::ask_next() {
    if (asking_ != nullptr)
        return;
    while (!queue_.empty()) {
        Item* item = queue_.front();
        // Taken off before it is looked at, because refuse below destroys the item.
        queue_.pop_front();
        if (item->state != Item::State::Waiting || item->window == nullptr ||
            item->window->window() == nullptr)
            continue;
        if (blocked(item->window)) {
            refuse(item);
            continue;
        }

        // State and asking_ are set before the dialog is shown, since on_response finds its
        // download through asking_ and ignores one that is not Choosing.
        item->state = Item::State::Choosing;
        asking_ = item;
        chooser_ = gtk_file_chooser_native_new("Save Download", item->window->window(),
                                               GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        // Not modal: a modal chooser takes the window's close requests from it, and a page that
        // starts downloads on a timer would keep one open for good.
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), FALSE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_);
        // Replacing is asked here, after the chooser, so the answer names one known file.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
        // The temporary file is made and renamed with plain file calls, so the answer has to be a
        // local path.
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
    // The member is cleared first, so a nested call finds nothing to close. The handler goes next,
    // so that hiding the dialog cannot be taken for an answer.
    GtkFileChooserNative* chooser = std::exchange(chooser_, nullptr);
    g_signal_handlers_disconnect_by_data(chooser, this);
    // This often runs inside the chooser's own response: hide it now, let it go once GTK has
    // unwound.
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
    // The callback captures only the chooser and not this object, so it may run after Downloads
    // has been destroyed.
    post_once([owned = GObjectPtr<GtkFileChooserNative>::adopt(chooser)] {
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(owned.get()));
    });
}

void Downloads::close_question() {
    if (question_ == nullptr)
        return;
    GtkWidget* question = std::exchange(question_, nullptr);
    // The weak pointer was registered with the address of question_, so it is removed with that
    // address even though the member is already null.
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&question_));
    g_signal_handlers_disconnect_by_data(question, this);
    gtk_widget_destroy(question);
}

// Closes whatever is open without touching the item's state or asking for the next one; the caller
// decides what follows.
void Downloads::stop_asking() {
    close_chooser();
    close_question();
    asking_ = nullptr;
}

void Downloads::on_response(GtkNativeDialog* dialog, gint response, Downloads* self) {
    Item* item = self->asking_;
    GCharPtr chosen;
    // The name has to be read before close_chooser hides the dialog and gives it up. Any other
    // response, including closing the dialog, leaves chosen empty and counts as a cancel.
    if (response == GTK_RESPONSE_ACCEPT)
        chosen.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    self->close_chooser();
    self->asking_ = nullptr;

    if (item != nullptr && item->state == Item::State::Choosing) {
        if (chosen) {
            self->destination_chosen(*item, chosen.get());
        } else {
            // Nothing was written yet; the engine may say no more about a download it never
            // had a destination for.
            BrowserWindow* window = item->window;
            // The window was copied out above because remove frees the item, and the page record
            // is still needed to count this cancel.
            item->cancelled = true;
            self->remove(item);
            auto& page = self->pages_[window];
            if (!page)
                page = std::make_unique<Page>();
            if (page->questions.cancelled(now()))
                self->block(window);
        }
    }
    // If destination_chosen has opened the replace question, asking_ is set again and this returns
    // at once.
    self->ask_next();
}

// Matches the reserved file and the engine's file beside it: for a.txt.part, both a.txt.part and
// a.txt.part.wkdownload match, while a.txt.part2 does not. Items without a reservation are
// skipped.
bool Downloads::reserved(const std::string& path) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& item) {
        return !item->partial.empty() &&
               (path == item->partial || path.starts_with(item->partial + "."));
    });
}

void Downloads::destination_chosen(Item& item, const std::string& chosen) {
    if (const auto found = pages_.find(item.window); found != pages_.end())
        found->second->questions.answered();
    if (reserved(chosen)) {
        // The temporary file of a download still running is never a destination.
        item.chosen = chosen;
        item.state = Item::State::Running;
        show_bar(item);
        // Set before the cancel, so on_failed keeps this text and the bar shows it instead of
        // "cancelled".
        item.failure = "that name belongs to a download still in progress";
        webkit_download_cancel(item.download.get());
        return;
    }
    // The second test finds what identity_of leaves out, such as a folder or a link to an existing
    // file. A dangling link passes both, and commit_partial_file then keeps it and takes a
    // numbered name.
    if (identity_of(chosen) || g_file_test(chosen.c_str(), G_FILE_TEST_EXISTS)) {
        ask_replace(item, chosen);
        return;
    }
    start_writing(item, chosen);
}

void Downloads::ask_replace(Item& item, const std::string& chosen) {
    item.chosen = chosen;
    // commit_partial_file compares this again at the end. If the file grows from 100 to 120 bytes
    // meanwhile, it is no longer the one confirmed, so it stays and the download is saved under a
    // numbered name.
    item.confirmed = identity_of(chosen);  // what the question is about
    GCharPtr name{g_path_get_basename(chosen.c_str())};
    GCharPtr folder{g_path_get_dirname(chosen.c_str())};
    // Only the last part of the folder is shown: /home/u/Docs/a.txt gives "Docs".
    GCharPtr folder_name{g_path_get_basename(folder.get())};
    GtkWidget* question = gtk_message_dialog_new(
        item.window->window(), GtkDialogFlags{}, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        "A file named \u201C%s\u201D already exists. Do you want to replace it?", name.get());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question),
        "The file already exists in \u201C%s\u201D. Replacing it will overwrite its contents.",
        folder_name.get());
    gtk_dialog_add_button(GTK_DIALOG(question), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(question), "_Replace", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    gtk_window_set_title(GTK_WINDOW(question), "Replace File");
    // on_response cleared this before coming here. Setting it again keeps ask_next from opening
    // another chooser while the question is up.
    asking_ = &item;
    question_ = question;
    // GTK may destroy the dialog by itself; question_ then becomes null and close_question has
    // nothing to do.
    g_object_add_weak_pointer(G_OBJECT(question_), reinterpret_cast<gpointer*>(&question_));
    connect(GTK_DIALOG(question), "response", on_replace_answer, this);
    gtk_widget_show(question);
}

void Downloads::on_replace_answer(GtkDialog* /*question*/, gint response, Downloads* self) {
    Item* item = self->asking_;
    self->close_question();
    self->asking_ = nullptr;
    if (item != nullptr && item->state == Item::State::Choosing) {
        if (response == GTK_RESPONSE_ACCEPT) {
            self->start_writing(*item, item->chosen);
        } else {
            // Not replaced: the chooser comes again for the same download.
            item->confirmed.reset();
            item->state = Item::State::Waiting;
            // At the front, so that ask_next below reopens the chooser for this download before
            // any other that waits.
            self->queue_.push_front(item);
        }
    }
    self->ask_next();
}

void Downloads::start_writing(Item& item, const std::string& chosen) {
    item.chosen = chosen;
    GCharPtr folder{g_path_get_dirname(chosen.c_str())};
    GCharPtr name{g_path_get_basename(chosen.c_str())};
    // State and bar come before the first step that can fail, so a folder that cannot be written
    // has a bar to report it on.
    item.state = Item::State::Running;
    show_bar(item);

    auto partial = reserve_partial_file(folder.get(), name.get());
    if (!partial) {
        item.failure = partial.error().message;
        webkit_download_cancel(item.download.get());
        return;
    }
    item.partial = *partial;
    // Noted before the engine gets the path, so a process killed while receiving leaves a note for
    // the next start to find.
    item.note = note_reservation(registry_, item.partial);
    GCharPtr uri{g_filename_to_uri(item.partial.c_str(), nullptr, nullptr)};
    // The engine replaces only the empty file reserved for it.
    webkit_download_set_allow_overwrite(item.download.get(), TRUE);
    webkit_download_set_destination(item.download.get(), uri.get());
}

void Downloads::drop_partial(Item& item) {
    if (!item.partial.empty())
        discard_partial_file(item.partial);
    // The note is emptied as it is removed, so a second call does not unlink the same path again.
    forget_reservation(std::exchange(item.note, {}));
}

// Ends a download the user is not told about. The item is freed on return.
void Downloads::refuse(Item* item) {
    item->cancelled = true;
    remove(item);
}

void Downloads::block(BrowserWindow* window) {
    // What the page has waiting goes too; from now on its downloads are refused unasked.
    std::vector<Item*> waiting;
    // Collected first, because refuse erases from items_ and would upset this loop. The item whose
    // question is open is left out.
    for (const auto& item : items_) {
        if (item->window == window && item->waiting() && item.get() != asking_)
            waiting.push_back(item.get());
    }
    for (Item* item : waiting)
        refuse(item);

    auto& page = pages_[window];
    if (!page)
        page = std::make_unique<Page>();
    page->held_bar.reset();  // what it held is refused with the rest
    if (window->window() == nullptr)
        return;
    // The callbacks may keep this plain pointer because the bar is owned by the Page and goes with
    // it.
    Page* target = page.get();
    page->blocked_bar =
        std::make_unique<DownloadBar>(window->layout(), "",
                                      DownloadBar::Actions{
                                          .cancel = {},
                                          .show = {},
                                          .close = [target] { target->blocked_bar.reset(); },
                                          .allow =
                                              [target] {
                                                  target->questions.allow();
                                                  target->blocked_bar.reset();
                                              },
                                      });
    page->blocked_bar->blocked("Downloads from this page were blocked after two cancelled saves");
}

void Downloads::hold(Item& item) {
    item.state = Item::State::Held;
    BrowserWindow* window = item.window;
    auto& page = pages_[window];
    if (!page)
        page = std::make_unique<Page>();
    // A later download of the same page joins the bar already there. Held items are not in queue_;
    // release_held finds them by their state.
    if (page->held_bar || window->window() == nullptr)
        return;
    page->held_bar =
        std::make_unique<DownloadBar>(window->layout(), "",
                                      DownloadBar::Actions{
                                          .cancel = {},
                                          .show = {},
                                          .close = [this, window] { release_held(window, false); },
                                          .allow = [this, window] { release_held(window, true); },
                                      });
    page->held_bar->blocked("This page started a download without a click: allow its downloads?");
}

void Downloads::release_held(BrowserWindow* window, bool allowed) {
    std::vector<Item*> held;
    for (const auto& item : items_) {
        if (item->window == window && item->state == Item::State::Held)
            held.push_back(item.get());
    }
    for (Item* item : held) {
        if (allowed) {
            item->state = Item::State::Waiting;
            // Queued in the order they started, as items_ keeps that order.
            queue_.push_back(item);
        } else {
            refuse(item);
        }
    }
    if (auto found = pages_.find(window); found != pages_.end() && found->second) {
        // A refusal covers only what was held: the next download without a click brings a new bar.
        // Allowing lasts as long as the window's Page.
        found->second->unasked_allowed = allowed;
        found->second->held_bar.reset();
    }
    ask_next();
}

void Downloads::show_bar(Item& item) {
    if (item.window == nullptr || item.window->window() == nullptr)
        return;
    GCharPtr shown{g_path_get_basename(item.chosen.c_str())};
    // The callbacks use this raw pointer, which holds because the item owns the bar.
    Item* target = &item;
    item.bar = std::make_unique<DownloadBar>(
        item.window->layout(), shown.get(),
        DownloadBar::Actions{
            .cancel =
                [target] {
                    // Set before the cancel, so on_finished removes the item quietly and shows no
                    // failure.
                    target->cancelled = true;
                    webkit_download_cancel(target->download.get());
                },
            .show =
                [target] {
                    // The file manager may take its time: the window does not wait for it.
                    std::weak_ptr<Downloads*> alive = target->owner->alive_;
                    // The reply may come after the item or the whole Downloads is gone, so the
                    // path is copied and the owner is reached through alive_, which the destructor
                    // sets to null.
                    reveal_without_waiting(
                        {target->saved}, [alive, target, saved = target->saved](Status revealed) {
                            const auto owner = alive.lock();
                            if (revealed || !owner || *owner == nullptr)
                                return;
                            const auto& items = (*owner)->items_;
                            // The pointer is only compared with the items still held, and is not
                            // followed until one of them matches.
                            const bool still_there =
                                std::any_of(items.begin(), items.end(),
                                            [&](const auto& held) { return held.get() == target; });
                            if (still_there && target->bar)
                                target->bar->note("Could not show " + saved + ": " +
                                                  revealed.error().message);
                        });
                },
            .close = [target] { target->owner->remove(target); },
            .allow = {},
        });
}

void Downloads::on_progress(WebKitDownload* download, GParamSpec* /*property*/, Item* item) {
    if (item->bar == nullptr || item->state != Item::State::Running)
        return;
    const guint64 received = webkit_download_get_received_data_length(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    const bool known = response != nullptr && webkit_uri_response_get_content_length(response) > 0;
    // Without a length from the server an estimate means nothing, so -1 makes the bar go by the
    // bytes received.
    item->bar->progress(known ? webkit_download_get_estimated_progress(download) : -1.0, received);
}

// Records the reason and deletes the temporary files, but leaves the item in place: the engine
// sends "finished" after "failed", and on_finished decides between a message and removal.
void Downloads::on_failed(WebKitDownload* /*download*/, GError* error, Item* item) {
    if (item->over())
        return;
    if (item->failure.empty()) {
        const bool by_user =
            g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
        item->failure =
            by_user ? "cancelled" : (error != nullptr ? error->message : "the download failed");
    }
    item->owner->drop_partial(*item);
    item->state = Item::State::Failed;
}

void Downloads::on_finished(WebKitDownload* download, Item* item) {
    Downloads* self = item->owner;
    // Checked before the commit, so a file cut short does not get the chosen name or replace the
    // confirmed file.
    if (item->state == Item::State::Running && ended_short(download)) {
        self->drop_partial(*item);
        item->failure = "the connection ended before the whole file arrived";
        item->state = Item::State::Failed;
    } else if (item->state == Item::State::Running) {
        auto saved = commit_partial_file(item->partial, item->chosen, item->confirmed);
        if (saved) {
            // The rename has used up the temporary file, so only its note is left to remove.
            forget_reservation(std::exchange(item->note, {}));
            item->saved = *saved;
            item->state = Item::State::Saved;
            if (item->bar)
                item->bar->saved(item->saved);
        } else {
            self->drop_partial(*item);
            item->failure = saved.error().message;
            item->state = Item::State::Failed;
        }
    } else if (!item->over()) {
        item->state = Item::State::Failed;  // finished without a word: nothing is kept
        self->drop_partial(*item);
    }

    if (item->state == Item::State::Failed) {
        // What the user stopped simply goes; a failure stays on its bar until closed.
        if (item->cancelled || item->bar == nullptr) {
            // The item is freed here, so this must return before the code below reads it.
            self->remove(item);
            return;
        }
        item->bar->failed(item->failure);
    }
    self->trim_finished_bars(item->window);
}

void Downloads::trim_finished_bars(const BrowserWindow* window) {
    std::vector<Item*> finished;
    for (const auto& item : items_) {
        if (item->window == window && item->over())
            finished.push_back(item.get());
    }
    // Removes the oldest first. With a limit of 3 and 5 finished, i is 0 and 1. Adding the limit
    // on the left avoids an unsigned subtraction that would wrap when there are fewer finished
    // than the limit.
    for (std::size_t i = 0; i + kMaxFinishedBars < finished.size(); ++i)
        remove(finished[i]);
}

void Downloads::window_gone(BrowserWindow* window) {
    // Done first, so that no answer can arrive for a window that is going.
    if (asking_ != nullptr && asking_->window == window)
        stop_asking();
    std::vector<Item*> gone;
    for (const auto& item : items_) {
        if (item->window == window)
            gone.push_back(item.get());
    }
    for (Item* item : gone) {
        item->cancelled = true;
        remove(item);
    }
    // Erased after the items, and needed because the key is the window's address, which a later
    // window could get again.
    pages_.erase(window);
    ask_next();
}

// The single place where an Item ends. Pointers to it are invalid afterwards, so callers walking
// items_ collect their targets first.
void Downloads::remove(Item* item) {
    // Nothing of the engine calls into this item from here on.
    g_signal_handlers_disconnect_by_data(item->download.get(), item);
    // A saved file is left alone; anything unfinished is cancelled and its temporary files deleted
    // here, since on_failed is already disconnected and will not do it.
    if (!item->over()) {
        webkit_download_cancel(item->download.get());
        drop_partial(*item);
    }
    if (asking_ == item)
        stop_asking();
    // The queue holds raw pointers, so the item leaves it before the next line frees it.
    std::erase(queue_, item);
    std::erase_if(items_, [item](const auto& held) { return held.get() == item; });
}

}  // namespace runtime::gtk
