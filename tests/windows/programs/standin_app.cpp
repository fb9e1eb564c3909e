// The Windows test application: Zemtora's own run operation (context thread, builder, core
// plugins, opener, greet, the Win32 window) with the stand-in engine in place of WebView2. Once
// the `main` window is up it looks at the window, asks the local origin for pages, sends bridge
// messages from a local and from a remote page, prints what it saw as one JSON object on
// standard output and closes the window, so the process ends as the program would: code 0.
//
//   standin_app <placeholder page file>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "generated.hpp"
#include "platform/win32/window_icon.hpp"
#include "run.hpp"
#include "support/stand_in_engine.hpp"
#include "support/window_probe.hpp"

namespace {

using nlohmann::json;
using runtime::win32::StandInEngine;
using runtime::win32::StandInView;

// The placeholder page the local origin should serve, from the file named on the command line.
std::string placeholder_page;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

json window_facts(StandInView& view) {
    auto metrics = runtime::win32::window_metrics(view.parent());
    if (!metrics)
        return {{"error", metrics.error().message}};
    const auto expected_icon = runtime::win32::bgra_pixels(generated::window_icon());
    return {
        {"title", metrics->title},
        {"visible", metrics->visible},
        {"dpi", metrics->dpi},
        {"client", {metrics->client_width, metrics->client_height}},
        {"big_icon", metrics->has_big_icon},
        {"small_icon", {metrics->small_icon_width, metrics->small_icon_height}},
        {"small_icon_is_raster", expected_icon.ok() && metrics->small_icon_bgra == *expected_icon}};
}

json document_facts(const runtime::win32::StandInDocument& document,
                    const std::string& expected_body) {
    return {
        {"url", document.url},
        {"local", document.local},
        {"status", document.status},
        {"content_type", document.content_type},
        {"has_csp", document.headers.count("Content-Security-Policy") != 0},
        {"body_is_page", std::string(document.body.begin(), document.body.end()) == expected_body},
        {"scripts", document.injected_scripts.size()}};
}

json invoke(StandInView& view, const std::string& message) {
    auto answers = std::make_shared<json>(json::array());
    view.on_reply([answers](const std::string& text) {
        answers->push_back(json::parse(text, nullptr, false));
    });
    view.post_message(message);
    view.on_reply(nullptr);
    return *answers;
}

void drive(StandInView& view, const std::string& page) {
    json facts;
    facts["window"] = window_facts(view);
    facts["console_window"] = runtime::win32::has_console_window();

    // The user tries to make the window small: its minimum holds.
    runtime::win32::resize_window(view.parent(), 100, 100);
    facts["after_shrink"] = window_facts(view)["client"];

    const auto& setup = view.setup();
    facts["start"] = document_facts(view.document(), page);
    facts["data_directory"] = setup.data_directory.value_or("");
    facts["browser_args"] = setup.browser_args ? json(*setup.browser_args) : json();
    facts["page_scripts"] = setup.page_scripts.size();

    const std::string origin = setup.local_scheme + "://" + setup.local_host;
    facts["origin"] = origin;
    view.navigate(origin + "/");
    facts["local_page"] = document_facts(view.document(), page);
    facts["deep_path"] = document_facts(view.request(origin + "/some/deep/path/"), page);
    facts["local_greet"] = invoke(view, R"({"id":7,"cmd":"greet","payload":{"name":"Wine"}})");
    facts["local_unknown"] = invoke(view, R"({"id":8,"cmd":"no_such_command","payload":{}})");
    // Core plugin commands reach the Win32 window backend.
    facts["window_title"] = invoke(view, R"({"id":10,"cmd":"plugin:window|title","payload":{}})");
    facts["window_inner_size"] =
        invoke(view, R"({"id":11,"cmd":"plugin:window|inner_size","payload":{}})");
    facts["window_labels"] =
        invoke(view, R"({"id":12,"cmd":"plugin:window|get_all_windows","payload":{}})");

    // Events: the page listens, emits, and its event script is handed the event.
    facts["listen"] = invoke(
        view, R"({"id":13,"cmd":"plugin:event|listen","payload":{"event":"ping","handler":5}})");
    facts["emit"] = invoke(
        view,
        R"({"id":14,"cmd":"plugin:event|emit","payload":{"event":"ping","payload":{"n":1}}})");
    facts["delivered"] = json::array();
    for (const auto& message : view.delivered_events())
        facts["delivered"].push_back(json::parse(message, nullptr, false));
    // A new document: the old page's listeners went with it.
    view.navigate(origin + "/");
    invoke(view,
           R"({"id":15,"cmd":"plugin:event|emit","payload":{"event":"ping","payload":{"n":2}}})");
    facts["delivered_after_reload"] = view.delivered_events().size();

    view.navigate(setup.start_url);
    facts["remote_greet"] = invoke(view, R"({"id":9,"cmd":"greet","payload":{"name":"Wine"}})");

    std::printf("%s\n", facts.dump().c_str());
    std::fflush(stdout);
    runtime::win32::close_window(view.parent());
}

}  // namespace

// This program's engine: the stand-in, which drives the `main` window once it is up.
std::unique_ptr<runtime::win32::Engine> runtime::win32::make_engine() {
    return std::make_unique<StandInEngine>(
        [](StandInView& view) { drive(view, placeholder_page); });
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: standin_app <placeholder page file>\n");
        return 2;
    }
    placeholder_page = read_file(argv[1]);
    zemtora::run();
}
