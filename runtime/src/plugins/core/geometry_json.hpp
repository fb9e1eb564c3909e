// The JSON shapes of desktop geometry as pages receive it.
#pragma once

#include <nlohmann/json.hpp>

#include "runtime/platform.hpp"

namespace runtime::plugins {

nlohmann::json position_json(const PhysicalPosition& position);  // {x, y}
nlohmann::json size_json(const PhysicalSize& size);              // {width, height}
// {name, size, position, workArea: {position, size}, scaleFactor}
nlohmann::json monitor_json(const MonitorInfo& monitor);
nlohmann::json monitor_json(const std::optional<MonitorInfo>& monitor);  // null when none
const char* theme_name(Theme theme);                                     // "light", "dark"

// The monitor whose bounds hold the point, if any.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);

}  // namespace runtime::plugins
