// The small bar a window shows for one download: its name and progress with a Cancel button while
// it runs; "Show" and a close button once it is saved; a clear message when it fails. The same bar
// says when a page's downloads are blocked, with "Allow" to let them ask again.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

namespace runtime::gtk {

class DownloadBar {
public:
    struct Actions {
        std::function<void()> cancel;
        std::function<void()> show;
        std::function<void()> close;
        std::function<void()> allow;
    };

    // Packs the bar at the start of `layout` (below a menu bar, above the page).
    DownloadBar(GtkBox* layout, const std::string& name, Actions actions);
    // Takes the bar out of its window, unless the window has already gone with it.
    ~DownloadBar();
    DownloadBar(const DownloadBar&) = delete;
    DownloadBar& operator=(const DownloadBar&) = delete;

    // `fraction` in 0..1 when the size is known, else negative.
    void progress(double fraction, std::uint64_t received);
    void saved(const std::string& path);
    void failed(const std::string& message);
    // The page's downloads are refused: `text` says so, "Allow" lets them ask again.
    void blocked(const std::string& text);
    // Replaces the bar's text, keeping its buttons.
    void note(const std::string& text);

private:
    static void on_clicked(GtkButton* button, DownloadBar* self);
    GtkWidget* button(const char* label, const char* tooltip);

    Actions actions_;
    std::string name_;
    GtkWidget* root_ = nullptr;
    GtkWidget* label_ = nullptr;
    GtkWidget* progress_ = nullptr;
    GtkWidget* cancel_ = nullptr;
    GtkWidget* show_ = nullptr;
    GtkWidget* allow_ = nullptr;
    GtkWidget* close_ = nullptr;
};

}  // namespace runtime::gtk
