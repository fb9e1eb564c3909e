/*
 * Looks plugins up by exact name; the registry keeps ownership of the result.
 */
#include "runtime/plugin.hpp"

namespace runtime {

Plugin* PluginRegistry::find(std::string_view name) const {
    for (const auto& plugin : plugins_) {
        if (plugin->name() == name)
            return plugin.get();
    }
    return nullptr;
}

}  // namespace runtime
