// A bare WebKitGTK program, none of the runtime in it, that creates web views one after another in
// one process and lets each go before the next: what a web view leaves behind in the UI process
// once it is finalized. It prints the resident and anonymous memory every tenth of the way and
// the growth per view; it never fails on the figures.
//
//   web_view_churn [--views N] [--in-window]
//
// Without --in-window a view is never put in a window nor given a page; with it, each view shows
// a small page in a window of its own, which is then destroyed, as a window handed over to the
// running program is when the user closes it. The engine draws as the environment says: the
// program sets WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_GL=disable for itself on a machine with no
// graphics device.
//
// Seen with WebKitGTK 2.50.6 and GTK 3.24.38, in every drawing mode: each view leaves about 19 KiB
// of anonymous memory, a GtkTextView the engine makes while it constructs the view and never
// finalizes (counted with a stand-in for gtk_text_view_new; one such text view held alone costs
// as much). It shows in the soak's second starts as the growth per handed-over window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "bench_home.hpp"
#include "virtual_display.hpp"

namespace {

struct Memory {
    double rss_mib = 0;
    double anon_mib = 0;
};

Memory own_memory() {
    Memory memory;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            memory.rss_mib = std::strtod(line.c_str() + 6, nullptr) / 1024.0;
        if (line.starts_with("RssAnon:"))
            memory.anon_mib = std::strtod(line.c_str() + 8, nullptr) / 1024.0;
    }
    return memory;
}

int finalized = 0;
bool loaded = false;

// Runs the loop until `done` holds.
void spin_until(const bool& done) {
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

void drain() {
    while (g_main_context_pending(nullptr) != FALSE)
        g_main_context_iteration(nullptr, FALSE);
}

// One view, made and let go; returns once it is finalized.
void churn_one(WebKitWebContext* context, bool in_window) {
    const auto view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_ref_sink(view);
    bool gone = false;
    // Data set on an object goes when it is finalized, not at dispose.
    g_object_set_data_full(G_OBJECT(view), "churn-finalized", &gone,
                           [](gpointer flag) { *static_cast<bool*>(flag) = true; });
    if (in_window) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_container_add(GTK_CONTAINER(window), view);
        loaded = false;
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 loaded = true;
                         }),
                         nullptr);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                                  "<body style='background:#eef'><h1>A page</h1></body>",
                                  "http://127.0.0.1/");
        gtk_widget_show_all(window);
        spin_until(loaded);
        gtk_widget_destroy(window);
    } else {
        gtk_widget_destroy(view);
    }
    g_object_unref(view);
    spin_until(gone);
    drain();
    ++finalized;
}

}  // namespace

int main(int argc, char** argv) {
    int views = 1000;
    bool in_window = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--views" && i + 1 < argc) {
            views = std::max(10, static_cast<int>(std::strtol(argv[++i], nullptr, 10)));
        } else if (flag == "--in-window") {
            in_window = true;
        } else {
            std::fprintf(stderr, "usage: web_view_churn [--views N] [--in-window]\n");
            return 2;
        }
    }
    (void)e2e::display();  // exports DISPLAY
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        std::fprintf(stderr, "web_view_churn: no display\n");
        return 1;
    }
    const process_bench::ScratchFolder profile("web-view-churn");
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", profile.path().c_str(),
                                        "base-cache-directory", profile.path().c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);

    // The first views set up what every later one shares (the web process, caches, fonts).
    const int warm_up = views / 10;
    for (int i = 0; i < warm_up; ++i)
        churn_one(context, in_window);
    const Memory start = own_memory();
    std::printf("%-6s %9s %9s\n", "views", "RSS MiB", "anon MiB");
    std::printf("%6d %9.1f %9.1f\n", 0, start.rss_mib, start.anon_mib);
    for (int i = 1; i <= views; ++i) {
        churn_one(context, in_window);
        if (i % (views / 10) == 0) {
            const Memory now = own_memory();
            std::printf("%6d %9.1f %9.1f\n", i, now.rss_mib, now.anon_mib);
            std::fflush(stdout);
        }
    }
    const Memory end = own_memory();
    std::printf("%d views finalized; growth %+.1f MiB (anon %+.1f), %.1f KiB a view\n", finalized,
                end.rss_mib - start.rss_mib, end.anon_mib - start.anon_mib,
                (end.anon_mib - start.anon_mib) * 1024.0 / views);
    g_object_unref(context);
    g_object_unref(data);
    return 0;
}
