#include "runtime/base_folders.hpp"

#include <array>
#include <cstdint>

namespace runtime {
namespace {

struct Variable {
    std::string_view name;
    std::string_view default_under_home;  // empty: no default
};

Variable variable(BaseFolder which) {
    switch (which) {
        case BaseFolder::Data:
            return {"XDG_DATA_HOME", ".local/share"};
        case BaseFolder::Config:
            return {"XDG_CONFIG_HOME", ".config"};
        case BaseFolder::Cache:
            return {"XDG_CACHE_HOME", ".cache"};
        case BaseFolder::State:
            return {"XDG_STATE_HOME", ".local/state"};
        case BaseFolder::Runtime:
            return {"XDG_RUNTIME_DIR", ""};
    }
    return {"", ""};
}

bool usable(const std::optional<std::string>& value) {
    return value && usable_base_value(*value);
}

}  // namespace

std::string_view base_folder_variable(BaseFolder which) {
    return variable(which).name;
}

bool usable_base_value(std::string_view value) {
    return value.starts_with('/');
}

std::optional<std::string> base_folder(BaseFolder which, const EnvironmentReader& environment) {
    const Variable named = variable(which);
    if (auto value = environment(named.name); usable(value))
        return value;
    if (named.default_under_home.empty())
        return std::nullopt;
    auto home = environment("HOME");
    if (!usable(home))
        return std::nullopt;
    std::string folder = std::move(*home);
    if (!folder.ends_with('/'))
        folder += '/';
    return folder + std::string(named.default_under_home);
}

ActivateRequest read_activate_request(std::string_view received) {
    if (received == kActivateRequest)
        return ActivateRequest::Activate;
    if (received.size() < kActivateRequest.size() && kActivateRequest.starts_with(received)) {
        return ActivateRequest::Incomplete;
    }
    return ActivateRequest::Invalid;
}

std::string instance_socket_name(std::string_view profile_folder) {
    // FNV-1a, 64 bits: names folders apart; nothing secret rests on it.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : profile_folder) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string name = "instance-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += digits[(hash >> static_cast<unsigned>(shift)) & 0xFU];
    return name + ".sock";
}

}  // namespace runtime
