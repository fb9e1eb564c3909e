// Downloads a page starts: each one asks where to save with the system's file chooser, is written
// to a temporary file beside the chosen name and takes that name only when complete; a window's
// bar shows progress and the result. A failed or cancelled download leaves nothing behind.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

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

    explicit Downloads(GtkPlatform& platform);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Takes over the downloads that start in `context`.
    void attach(WebKitWebContext* context);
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

    BrowserWindow* window_of(WebKitDownload* download) const;
    std::size_t waiting_in(const BrowserWindow* window) const;
    void ask_next();
    void close_chooser();
    void start_writing(Item& item, const std::string& chosen);
    void show_bar(Item& item);
    void trim_finished_bars(const BrowserWindow* window);
    void remove(Item* item);

    GtkPlatform& platform_;
    gulong started_handler_ = 0;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<Item>> items_;
    std::deque<Item*> queue_;  // waiting for the chooser, oldest first
    Item* asking_ = nullptr;   // the download the open chooser is for
    GtkFileChooserNative* chooser_ = nullptr;
};

}  // namespace runtime::gtk
