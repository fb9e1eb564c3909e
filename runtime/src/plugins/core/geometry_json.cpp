/*
 * Turns the platform's positions, sizes and monitors into the JSON objects that pages read, and
 * finds the monitor under a point. The monitor form is built from the position and size forms, so
 * a change to either shows up in both `bounds` and `workArea`.
 */
#include "plugins/core/geometry_json.hpp"

namespace runtime::plugins {

nlohmann::json position_json(const PhysicalPosition& position) {
    return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json size_json(const PhysicalSize& size) {
    return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json monitor_json(const MonitorInfo& monitor) {
    return {{"name", monitor.name ? nlohmann::json(*monitor.name) : nlohmann::json()},
            {"size", size_json(monitor.bounds.size)},
            {"position", position_json(monitor.bounds.position)},
            {"workArea",
             {{"position", position_json(monitor.work_area.position)},
              {"size", size_json(monitor.work_area.size)}}},
            {"scaleFactor", monitor.scale_factor}};
}

// The dereferenced value selects the overload above, so this does not call itself.
nlohmann::json monitor_json(const std::optional<MonitorInfo>& monitor) {
    return monitor ? monitor_json(*monitor) : nlohmann::json();
}

const char* theme_name(Theme theme) {
    // Any value other than `Dark` reads as "light".
    return theme == Theme::Dark ? "dark" : "light";
}

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x,
                                      double y) {
    for (const MonitorInfo& monitor : monitors) {
        // As doubles, the edges are added and compared in the same type as the point.
        const double left = monitor.bounds.position.x;
        const double top = monitor.bounds.position.y;
        // Left and top edges belong to the monitor, right and bottom edges do not. With two
        // 1920-wide monitors side by side from 0, x = 1920 is on the second only. Where bounds
        // overlap, the first in the list wins.
        if (x >= left && y >= top && x < left + monitor.bounds.size.width &&
            y < top + monitor.bounds.size.height) {
            return monitor;
        }
    }
    return std::nullopt;
}

}  // namespace runtime::plugins
