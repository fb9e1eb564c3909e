// Plugins: named groups of native commands reached as "plugin:<name>|<command>".
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/invocation.hpp"
#include "runtime/result.hpp"

namespace runtime {

struct AppContext;
class Platform;
namespace acl {
struct ResolvedScope;
}

class Plugin {
public:
    virtual ~Plugin() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    // Every command the plugin defines, granted or not.
    [[nodiscard]] virtual std::span<const std::string_view> commands() const = 0;
    // Called once while the application is built, with the plugin's section of the settings.
    virtual Status initialize(const AppContext& /*context*/, Platform& /*platform*/,
                              const nlohmann::json& /*settings*/) {
        return ok_status();
    }
    // Scripts to run in the main frame of every page, before the page's own scripts.
    [[nodiscard]] virtual std::vector<std::string_view> page_scripts() const { return {}; }
    // Offered an address the user sends out of the window (a link to another program's scheme,
    // "Open Link" on another site), with the plugin's global scope. True when the plugin opened it;
    // a plugin that opens no addresses keeps this default.
    virtual bool open_outside(std::string_view /*url*/, const acl::ResolvedScope& /*scope*/) {
        return false;
    }
    // Runs `command` (the part after "|") and answers the invocation once.
    virtual void invoke(std::string_view command, Invocation invocation) = 0;
};

class PluginRegistry {
public:
    void add(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
    [[nodiscard]] Plugin* find(std::string_view name) const;
    [[nodiscard]] const std::vector<std::unique_ptr<Plugin>>& all() const { return plugins_; }

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;  // in registration order
};

}  // namespace runtime
