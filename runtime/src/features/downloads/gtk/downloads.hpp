// Downloads a page starts: each one asks where to save with the system's file chooser, is written
// to a temporary file beside the chosen name and takes that name only when complete; a window's
// bar shows progress and the result. A failed or cancelled download leaves nothing behind, and
// what a killed process left is removed at the next start.
//
// A page cannot hold the window with questions: one chooser at a time, never modal (closing the
// window always works and cancels it), and a page whose choosers were cancelled twice in a row
// has its downloads refused for a while, until the user allows them on the bar. A download the
// page starts on its own (no click or key in the page shortly before) is held until the user
// allows the page's downloads on the bar.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/download_questions.hpp"

namespace runtime::gtk {

class BrowserWindow;
class GtkPlatform;

class Downloads {
public:
    // Downloads waiting for (or showing) a chooser in one window; a page asking for more has them
    // refused before anything is written.
    static constexpr std::size_t kMaxWaiting = 4;
    // Finished bars a window keeps; older ones close by themselves.
    static constexpr std::size_t kMaxFinishedBars = 4;
    // How long after a click or key press in the page a download it starts counts as asked for.
    // The engine says nothing about a gesture on a download, so the time of the last input the
    // page's view received stands for it.
    static constexpr std::chrono::seconds kGestureLasts{5};

    explicit Downloads(GtkPlatform& platform);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Takes over the downloads that start in `context`. `registry` is a folder of the profile
    // where unfinished downloads are noted ("" for none); what an earlier process left there is
    // cleaned up now.
    void attach(WebKitWebContext* context, const std::string& registry);
    // The window is going: its downloads stop and leave nothing, its chooser closes.
    void window_gone(BrowserWindow* window);

    struct Item;

private:
    static void on_started(WebKitWebContext* context, WebKitDownload* download, Downloads* self);
    static gboolean on_decide(WebKitDownload* download, gchar* suggested, Item* item);
    static void on_progress(WebKitDownload* download, GParamSpec* property, Item* item);
    static void on_failed(WebKitDownload* download, GError* error, Item* item);
    static void on_finished(WebKitDownload* download, Item* item);
    static void on_response(GtkNativeDialog* chooser, gint response, Downloads* self);
    static void on_replace_answer(GtkDialog* question, gint response, Downloads* self);
    static gboolean on_user_input(GSignalInvocationHint* hint, guint count, const GValue* values,
                                  gpointer self);
    struct Page;

    BrowserWindow* window_of(WebKitDownload* download) const;
    std::size_t waiting_in(const BrowserWindow* window) const;
    void ask_next();
    void close_chooser();
    void close_question();
    void stop_asking();
    void destination_chosen(Item& item, const std::string& chosen);
    void ask_replace(Item& item, const std::string& chosen);
    void start_writing(Item& item, const std::string& chosen);
    [[nodiscard]] bool reserved(const std::string& path) const;
    [[nodiscard]] bool blocked(const BrowserWindow* window) const;
    void block(BrowserWindow* window);
    [[nodiscard]] bool asked_for(const BrowserWindow* window) const;
    void hold(Item& item);
    void release_held(BrowserWindow* window, bool allowed);
    void refuse(Item* item);
    void drop_partial(Item& item);
    void show_bar(Item& item);
    void trim_finished_bars(const BrowserWindow* window);
    void remove(Item* item);

    GtkPlatform& platform_;
    gulong started_handler_ = 0;
    WebKitWebContext* context_ = nullptr;
    std::string registry_;
    // Emission hooks on the input signals: (signal, hook) pairs, removed with this object.
    std::vector<std::pair<guint, gulong>> input_hooks_;
    std::vector<std::unique_ptr<Item>> items_;
    std::deque<Item*> queue_;  // waiting for the chooser, oldest first
    Item* asking_ = nullptr;   // the download the open chooser or question is for
    GtkFileChooserNative* chooser_ = nullptr;
    GtkWidget* question_ = nullptr;  // whether to replace an existing file
    std::map<const BrowserWindow*, std::unique_ptr<Page>> pages_;
    // Late answers (a file manager's) find this gone after the object is.
    std::shared_ptr<Downloads*> alive_ = std::make_shared<Downloads*>(this);
};

}  // namespace runtime::gtk
