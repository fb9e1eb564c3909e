// window_lister: prints every top-level window of the Windows session as one JSON line each:
// handle, process, class, title, visibility, client size and the texts of its controls. The
// Wine tests read the program's windows and the dialog's text through it.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/window_probe.hpp"

int main() {
    for (const auto& window : runtime::win32::list_top_level_windows()) {
        nlohmann::json controls = nlohmann::json::array();
        for (const auto& control : window.controls)
            controls.push_back({{"class", control.class_name}, {"text", control.text}});
        const nlohmann::json line = {
            {"handle", window.handle},    {"pid", window.process_id},
            {"class", window.class_name}, {"title", window.title},
            {"visible", window.visible},  {"client", {window.client_width, window.client_height}},
            {"controls", controls}};
        std::printf("%s\n",
                    line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    return 0;
}
