#include "platform/gtk/platform.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "features/browsing/gtk/spell_checking.hpp"
#include "features/downloads/gtk/settings_without_session_bus.hpp"
#include "features/permissions/gtk/permission_prompt.hpp"
#include "features/profile/gtk/helper_process_shutdown.hpp"
#include "features/profile/gtk/instance_dialogs.hpp"
#include "features/profile/gtk/profile.hpp"
#include "platform/gtk/bridge_module_loader.hpp"
#include "platform/gtk/engine_voice_first.hpp"
#include "platform/gtk/folders.hpp"
#include "platform/gtk/local_scheme.hpp"
#include "platform/gtk/silent_session_bus.hpp"
#include "platform/gtk/software_only_display.hpp"
#include "platform/gtk/window.hpp"

namespace runtime {

Result<std::unique_ptr<Platform>> create_platform(const AppContext& context) {
    // The window class and the desktop entry are named by the identifier, so the running window
    // groups under its launcher.
    gtk::forget_relative_xdg_variables();
    gtk::stop_waiting_on_a_silent_session_bus();
    gtk::keep_settings_in_memory_without_session_bus();
    gtk::stop_starting_a_session_bus_that_cannot_exist();
    gtk::put_engine_voice_first_in_engine_processes();
    g_set_prgname(context.config.identifier.c_str());
    if (context.config.product_name)
        g_set_application_name(context.config.product_name->c_str());
    if (!gtk::start_gtk()) {
        return Error{"failed to initialize GTK: no display (is DISPLAY set?)"};
    }
    gdk_set_program_class(context.config.identifier.c_str());
    return std::unique_ptr<Platform>(std::make_unique<gtk::GtkPlatform>(context));
}

namespace gtk {

// Only a reference is kept, so the context must outlive the platform.
GtkPlatform::GtkPlatform(const AppContext& context) : app_(context) {}

GtkPlatform::~GtkPlatform() {
    // Set before the windows go: window_destroyed and page_gone then return at once, and a window
    // reporting its own end cannot change windows_ while it is being cleared.
    closing_ = true;
    windows_.clear();
}

std::optional<std::string> GtkPlatform::folder(Folder which) const {
    return xdg_folder(which, app_.config.identifier);
}

WebKitWebContext* GtkPlatform::web_context(const WebviewSetup& setup) {
    if (context_)
        return context_.get();

    // The program's own profile: data and cache in folders named by the identifier.
    const GObjectPtr<WebKitWebsiteDataManager> data =
        open_profile(setup.data_directory, folder(Folder::AppCache));

    context_ = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(data.get()));
    if (setup.data_directory) {
        site_permissions_ =
            SitePermissions(std::filesystem::path(*setup.data_directory) / "site-permissions");
        (void)site_permissions_.load();
    }
    // The engine asks once for the stored answers about notifications.
    connect(
        context_.get(), "initialize-notification-permissions",
        +[](WebKitWebContext* context, GtkPlatform* self) {
            tell_engine_notification_answers(context, self->site_permissions_);
        },
        this);
    load_page_bridge_module(context_.get());
    serve_ = setup.on_asset;
    register_local_scheme(context_.get(), setup.local_scheme, setup.local_host, &serve_);
    // Loading the dictionaries takes longer than anything else here, and the first page does
    // not need them.
    while_engine_starts_.emplace_back([this] {
        if (context_)
            enable_spell_checking(context_.get());
    });
    downloads_.attach(context_.get(), setup.data_directory
                                          ? *setup.data_directory + "/unfinished-downloads"
                                          : std::string());
    return context_.get();
}

Status GtkPlatform::create_window(const WindowEntry& entry, const WindowIcon& icon,
                                  WebviewSetup setup) {
    if (handed_over_)
        return ok_status();
    if (setup.data_directory && !instance_) {
        instance_ = std::make_unique<ProfileInstance>(
            *setup.data_directory, runtime_folder() + "/" + app_.config.identifier,
            [this] { open_another_window(); });
        Status claimed = claim_profile(*setup.data_directory);
        if (!claimed || handed_over_)
            return claimed;
    }
    if (!first_window_)
        first_window_ = FirstWindow{entry, icon, setup};
    WebKitWebContext* context = web_context(setup);
    auto window = std::make_unique<BrowserWindow>(*this, context, entry, icon, std::move(setup));
    windows_.push_back(std::move(window));
    // The web process takes a while to start and ask for the page: this thread is idle meanwhile.
    if (!while_engine_starts_.empty()) {
        post_once(
            [this] {
                for (auto& task : std::exchange(while_engine_starts_, {}))
                    task();
            },
            G_PRIORITY_LOW);
    }
    return ok_status();
}

Status GtkPlatform::claim_profile(const std::string& profile) {
    // How long a later start waits for the holder's answer before asking the user.
    constexpr auto kAnswerBound = std::chrono::seconds(3);
    const std::string product = app_.config.product_name.value_or(app_.config.identifier);
    // Only an unresponsive holder leads to another round, when the user chooses to keep waiting;
    // every other outcome returns.
    for (;;) {
        const auto role = instance_->claim(kAnswerBound);
        if (!role)
            return role.error();
        switch (*role) {
            case ProfileInstance::Role::Holder:
                return ok_status();
            case ProfileInstance::Role::HandedOver:
                // The window opened in the instance that holds the profile; this start is done.
                handed_over_ = true;
                gtk_main_quit();
                return ok_status();
            case ProfileInstance::Role::OtherDisplay:
                tell_running_in_another_session(product);
                return Error{"the profile " + profile +
                             " is held by an instance on another display, which refused to open "
                             "a window here"};
            case ProfileInstance::Role::NotResponding:
                if (!wait_for_unresponsive_instance(product)) {
                    return Error{"the profile " + profile +
                                 " is held by an instance that does not answer; the user chose "
                                 "to quit"};
                }
                break;
        }
    }
}

void GtkPlatform::window_destroyed(BrowserWindow* window) {
    if (closing_)
        return;
    // The downloads hear of the window while the object still exists, before it leaves the list.
    downloads_.window_gone(window);
    const auto found = std::find_if(
        windows_.begin(), windows_.end(),
        [window](const std::unique_ptr<BrowserWindow>& each) { return each.get() == window; });
    if (found == windows_.end())
        return;
    // The window object goes once GTK has finished destroying its widgets.
    std::unique_ptr<BrowserWindow> released = std::move(*found);
    windows_.erase(found);
    // The window is out of windows_ at once, so lookups no longer find it, but its object lives
    // until this callback runs. It is released before the emptiness test, so the context is
    // dropped only after the last window, and a window opened in the meantime keeps the program
    // running.
    post_once([this, released = std::move(released)]() mutable {
        released.reset();
        if (windows_.empty())
            shut_down();
    });
}

void GtkPlatform::shut_down() {
    // The last window has gone: let the engine's helpers finish their writes, then end the loop.
    // A start from here on waits for the profile's lock, which goes with this process.
    if (instance_)
        instance_->stop_listening();
    // With the context empty, open_another_window does nothing, so no new window can appear while
    // the helpers finish.
    context_ = {};
    quit_when_storage_helpers_end(std::chrono::seconds(5));
}

void GtkPlatform::open_another_window() {
    constexpr std::size_t kMostWindows = 8;
    if (closing_ || !first_window_ || !context_)
        return;
    const auto open = windows_in_order();
    // At eight live windows a further request opens nothing and brings the newest one forward
    // instead.
    if (open.size() >= kMostWindows) {
        gtk_window_present(open.back()->window());
        return;
    }
    // Labels stay unique: the first window's, or the first free one numbered after it.
    std::string label = first_window_->entry.label;
    // With "main" and "main-2" open the new label is "main-3"; if "main" has been closed, its
    // label is used again.
    for (int n = 2; find(label) != nullptr; ++n)
        label = first_window_->entry.label + "-" + std::to_string(n);
    WindowEntry entry = first_window_->entry;
    entry.label = label;
    // A copy, because the stored setup has to serve the next request as well.
    WebviewSetup setup = first_window_->setup;
    setup.label = label;
    auto window = std::make_unique<BrowserWindow>(*this, context_.get(), entry, first_window_->icon,
                                                  std::move(setup));
    gtk_window_present(window->window());
    windows_.push_back(std::move(window));
}

void GtkPlatform::page_gone(const std::string& label) {
    if (!closing_)
        webview_backend_.page_gone(label);
}

BrowserWindow* GtkPlatform::find(std::string_view label) const {
    for (const auto& window : windows_) {
        // A window whose widget is already gone does not count, so its label is free for reuse.
        if (window->label() == label && window->window() != nullptr)
            return window.get();
    }
    return nullptr;
}

std::vector<BrowserWindow*> GtkPlatform::windows_in_order() const {
    std::vector<BrowserWindow*> out;
    for (const auto& window : windows_) {
        if (window->window() != nullptr)
            out.push_back(window.get());
    }
    return out;
}

void GtkPlatform::run(std::function<void()> on_ready) {
    // Queued before the loop starts, so on_ready runs inside it and ahead of default idle work.
    // The call returns only when the loop is quit.
    post_once(std::move(on_ready), G_PRIORITY_HIGH_IDLE);
    gtk_main();
}

}  // namespace gtk
}  // namespace runtime
