/*
 * Builds the GTK backend and carries it from process setup to the end of the main loop. The first
 * create_window claims the profile and makes the one web context that every later window shares;
 * windows_ then owns each window under its own address. A closing window comes back through
 * window_destroyed, and when none is left shut_down releases the context and lets the loop end. A
 * start that finds its profile in use hands over and quits, while the holder answers by opening a
 * copy of its first window.
 */
#include "platform/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/browser_window.hpp"
#include "platform/gtk/helper_process_shutdown.hpp"
#include "platform/gtk/local_scheme.hpp"
#include "platform/gtk/page_bridge_module.hpp"
#include "platform/gtk/spell_checking.hpp"
#include "platform/gtk/xdg_folders.hpp"

namespace runtime {

Result<std::unique_ptr<Platform>> create_platform(const AppContext& context) {
    // The window class and the desktop entry are named by the identifier, so the running window
    // groups under its launcher.
    gtk::forget_relative_xdg_variables();
    // Set before GTK starts, since GDK takes its default window class from the program name.
    g_set_prgname(context.config.identifier.c_str());
    if (context.config.product_name) g_set_application_name(context.config.product_name->c_str());
    // Unlike gtk_init, this check returns instead of ending the process, so a missing display
    // reaches the caller as an Error.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return Error{"failed to initialize GTK: no display (is DISPLAY set?)"};
    }
    // Comes after the start because GDK sets a class of its own there, the program name with an
    // upper-case first letter; this puts the exact identifier back.
    gdk_set_program_class(context.config.identifier.c_str());
    return std::unique_ptr<Platform>(std::make_unique<gtk::GtkPlatform>(context));
}

namespace gtk {

GtkPlatform::GtkPlatform(const AppContext& context) : app_(context) {}

GtkPlatform::~GtkPlatform() {
    // Set before the windows go: a window that reports back while clear() runs returns at once
    // from window_destroyed, instead of changing the map in the middle of being cleared.
    closing_ = true;
    windows_.clear();
}

std::optional<std::string> GtkPlatform::folder(Folder which) const { return xdg_folder(which, app_.config.identifier); }

// The first call decides the profile, scheme and asset handler; later calls return the same
// context and ignore their setup.
WebKitWebContext* GtkPlatform::web_context(const WebviewSetup& setup) {
    if (context_) return context_.get();

    // The program's own profile: data and cache in folders named by the identifier, cookies kept
    // on disk, certificate errors always failing the load.
    GObjectPtr<WebKitWebsiteDataManager> data;
    // Without a data directory the manager is ephemeral and nothing of the profile reaches the
    // disk. With one, the cache goes to its own folder, or into the data directory if no cache
    // folder is known.
    if (setup.data_directory) {
        const auto cache = folder(Folder::AppCache).value_or(*setup.data_directory);
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", setup.data_directory->c_str(), "base-cache-directory", cache.c_str(), nullptr));
    } else {
        data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    }
    webkit_website_data_manager_set_tls_errors_policy(data.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
    if (setup.data_directory) {
        // The folder has to exist before the cookie database can be created in it; mode 0700 keeps
        // other users out.
        g_mkdir_with_parents(setup.data_directory->c_str(), 0700);
        const std::string cookies = *setup.data_directory + "/cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }

    context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data.get()));
    load_page_bridge_module(context_.get());
    // Kept in a member because the scheme receives its address, which must stay valid after the
    // caller's setup has gone.
    serve_ = setup.on_asset;
    register_local_scheme(context_.get(), setup.local_scheme, setup.local_host, &serve_);
    enable_spell_checking(context_.get());
    downloads_.attach(context_.get());
    return context_.get();
}

// Success does not always mean a new window: after a handover this and every later call return ok
// without making one.
Status GtkPlatform::create_window(const WindowEntry& entry, const WindowIcon& icon, WebviewSetup setup) {
    if (handed_over_) return ok_status();
    if (setup.data_directory && !instance_) {
        // Claimed before web_context runs, so a start that is handed over never opens the
        // profile's files. Setups without a data directory share nothing and skip the claim.
        instance_ = std::make_unique<ProfileInstance>(*setup.data_directory,
                                                      runtime_folder() + "/" + app_.config.identifier,
                                                      [this] { open_another_window(); });
        const auto role = instance_->claim(std::chrono::seconds(15));
        if (!role) return role.error();
        if (*role == ProfileInstance::Role::HandedOver) {
            // The window opened in the instance that holds the profile; this start is done.
            handed_over_ = true;
            // Needs the loop to be running already, which holds when the call comes from the
            // callback given to run.
            gtk_main_quit();
            return ok_status();
        }
    }
    // Copied before setup is moved away below; open_another_window uses it as its template.
    if (!first_window_) first_window_ = FirstWindow{entry, icon, setup};
    WebKitWebContext* context = web_context(setup);
    auto window = std::make_unique<BrowserWindow>(*this, context, entry, icon, std::move(setup));
    BrowserWindow* key = window.get();
    windows_.emplace(key, std::move(window));
    return ok_status();
}

// Called while GTK is still destroying the widget, so the object is only taken out of the map here
// and deleted later from an idle callback. A repeated call finds no entry and deletes nothing
// twice.
void GtkPlatform::window_destroyed(BrowserWindow* window) {
    if (closing_) return;
    downloads_.window_gone(window);
    const auto found = windows_.find(window);
    if (found == windows_.end()) return;
    // The window object goes once GTK has finished destroying its widgets.
    BrowserWindow* released = found->second.release();
    windows_.erase(found);
    struct Release {
        BrowserWindow* window;
        GtkPlatform* platform;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
            const auto* release = static_cast<Release*>(data);
            delete release->window;
            // Tested here and not when the entry is erased, so a window opened in between keeps
            // the program running. The window is deleted first, before shut_down drops the
            // context.
            if (release->platform->windows_.empty()) release->platform->shut_down();
            delete release;
            return G_SOURCE_REMOVE;
        },
        new Release{released, this});
}

void GtkPlatform::shut_down() {
    // The last window has gone: let the engine's helpers finish their writes, then end the loop.
    // A start from here on waits for the profile's lock, which goes with this process.
    if (instance_) instance_->stop_listening();
    // Dropping the reference also makes open_another_window refuse from now on, as it tests
    // context_.
    context_ = {};
    quit_when_storage_helpers_end(std::chrono::seconds(5));
}

// Runs when another start hands over to this process. At eight open windows it brings the one with
// the highest serial to the front instead of adding a ninth.
void GtkPlatform::open_another_window() {
    constexpr std::size_t kMostWindows = 8;
    if (closing_ || !first_window_ || !context_) return;
    const auto open = windows_in_order();
    if (open.size() >= kMostWindows) {
        gtk_window_present(open.back()->window());
        return;
    }
    // Labels stay unique: the first window's, or the first free one numbered after it.
    std::string label = first_window_->entry.label;
    // With "main" and "main-2" open, n = 2 is taken and n = 3 gives "main-3". If "main" itself has
    // closed, the loop ends at once and the plain label is used again.
    for (int n = 2; find(label) != nullptr; ++n) label = first_window_->entry.label + "-" + std::to_string(n);
    WindowEntry entry = first_window_->entry;
    entry.label = label;
    WebviewSetup setup = first_window_->setup;
    setup.label = label;
    auto window = std::make_unique<BrowserWindow>(*this, context_.get(), entry, first_window_->icon, std::move(setup));
    gtk_window_present(window->window());
    BrowserWindow* key = window.get();
    windows_.emplace(key, std::move(window));
}

void GtkPlatform::page_gone(const std::string& label) {
    if (!closing_) webview_backend_.page_gone(label);
}

// Entries whose widget has gone are passed over, so their label counts as free. The result is
// borrowed; windows_ keeps ownership.
BrowserWindow* GtkPlatform::find(std::string_view label) const {
    for (const auto& [key, window] : windows_) {
        if (window->label() == label && window->window() != nullptr) return key;
    }
    return nullptr;
}

std::vector<BrowserWindow*> GtkPlatform::windows_in_order() const {
    std::vector<BrowserWindow*> out;
    for (const auto& [key, window] : windows_) {
        if (window->window() != nullptr) out.push_back(key);
    }
    // The map is ordered by address, which says nothing about age, so the serial gives the order.
    std::sort(out.begin(), out.end(), [](const BrowserWindow* a, const BrowserWindow* b) { return a->serial() < b->serial(); });
    return out;
}

// Blocks until gtk_main_quit. The callback runs once from inside the loop, so it may create
// windows or quit; it must not be empty. GLib deletes the heap copy through the destroy notify
// after the source ends.
void GtkPlatform::run(std::function<void()> on_ready) {
    auto ready = std::make_unique<std::function<void()>>(std::move(on_ready));
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        ready.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    gtk_main();
}

}  // namespace gtk
}  // namespace runtime
