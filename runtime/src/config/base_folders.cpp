/*
 * Works out the user's base folders from environment variables, writes and reads the small text
 * request that carries a display and a session, and derives a socket name from a profile folder.
 * The environment is reached only through the reader passed in. The request reader keeps nothing
 * between calls, so each call needs all the bytes received so far, and its state tells whether to
 * wait for more, use the request or give up.
 */
#include "runtime/base_folders.hpp"

#include <algorithm>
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

// Only absolute paths count; an empty or relative value is treated as if the variable were not
// set.
bool usable_base_value(std::string_view value) {
    return value.starts_with('/');
}

std::optional<std::string> base_folder(BaseFolder which, const EnvironmentReader& environment) {
    const Variable named = variable(which);
    // A usable value is returned unchanged, and HOME is consulted only when there is none.
    if (auto value = environment(named.name); usable(value))
        return value;
    // The runtime folder has no default under the home folder, so without its variable there is no
    // answer.
    if (named.default_under_home.empty())
        return std::nullopt;
    auto home = environment("HOME");
    if (!usable(home))
        return std::nullopt;
    std::string folder = std::move(*home);
    // "/home/u" gives "/home/u/.config", and a HOME of "/" gives "/.config" without a doubled
    // slash.
    if (!folder.ends_with('/'))
        folder += '/';
    return folder + std::string(named.default_under_home);
}

namespace {

constexpr std::string_view kActivateHead = "activate\n";

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7f.
// An empty value passes.
bool visible_ascii(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Longer values are no display or session name; cut so the request always fits its limit.
constexpr std::size_t kLongestValue = 200;

// Dropping spaces and line breaks keeps a value from ending its line early or adding lines of its
// own, and the result passes visible_ascii when read back.
std::string kept_visible(std::string_view value) {
    std::string kept;
    for (const char c : value) {
        if (c > ' ' && c < 0x7f && kept.size() < kLongestValue)
            kept += c;
    }
    return kept;
}

// ":1.0" → ":1": the screen number does not change which server is reached.
std::string_view without_screen(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return display;
    // The search starts at the last colon, so dots in a host name stay: "host.lan:1.0" becomes
    // "host.lan:1".
    const auto dot = display.find('.', colon);
    return dot == std::string_view::npos ? display : display.substr(0, dot);
}

}  // namespace

std::string write_activate_request(const ActivateRequest& request) {
    // With both values at 200 bytes the request is 9 + 8 + 200 + 9 + 200 + 2 = 428 bytes long.
    return std::string(kActivateHead) + "display=" + kept_visible(request.display) +
           "\nsession=" + kept_visible(request.session) + "\n\n";
}

// Values read before an error stay in the request, so use it only when the state is Complete.
ReadActivateRequest read_activate_request(std::string_view received) {
    ReadActivateRequest read;
    if (received.size() > kActivateRequestLimit) {
        read.state = RequestState::Invalid;
        return read;
    }
    if (received.size() < kActivateHead.size()) {
        // "act" may still become the head line and is Incomplete, as is empty input; "acx" can no
        // longer match and is Invalid.
        read.state =
            kActivateHead.starts_with(received) ? RequestState::Incomplete : RequestState::Invalid;
        return read;
    }
    if (!received.starts_with(kActivateHead)) {
        read.state = RequestState::Invalid;
        return read;
    }
    std::string_view rest = received.substr(kActivateHead.size());
    bool seen_display = false;
    bool seen_session = false;
    for (;;) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            // A line still arriving; it may only hold what a finished line may.
            const auto equals = rest.find('=');
            const std::string_view key = rest.substr(0, equals);
            // Before the "=" arrives, the start of a known key is enough: "disp" can still grow
            // into "display", while "displax" is refused at once. Once the "=" is there, the key
            // must match in full.
            const bool known = equals == std::string_view::npos
                                   ? std::string_view("display").starts_with(key) ||
                                         std::string_view("session").starts_with(key)
                                   : key == "display" || key == "session";
            const bool fine = known && (equals == std::string_view::npos ||
                                        visible_ascii(rest.substr(equals + 1)));
            read.state = fine ? RequestState::Incomplete : RequestState::Invalid;
            return read;
        }
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (line.empty()) {
            // The blank line ends the request. Both keys must have come, in either order, and
            // bytes after the blank line make the whole request invalid.
            read.state = seen_display && seen_session && rest.empty() ? RequestState::Complete
                                                                      : RequestState::Invalid;
            return read;
        }
        const auto equals = line.find('=');
        const std::string_view key = line.substr(0, equals);
        // Only the first "=" separates, so a value may contain more of them, and it may be empty.
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
        // Points at the flag of the key, or is null for an unknown one. The flags also make a
        // repeated key invalid, so a later line cannot replace an earlier value.
        bool* seen = key == "display" ? &seen_display : key == "session" ? &seen_session : nullptr;
        if (equals == std::string_view::npos || seen == nullptr || *seen || !visible_ascii(value)) {
            read.state = RequestState::Invalid;
            return read;
        }
        *seen = true;
        (key == "display" ? read.request.display : read.request.session) = std::string(value);
    }
}

// ":1" and ":1.0" are the same display. Two empty names are not, since an unknown display should
// match nothing.
bool same_display(std::string_view one, std::string_view other) {
    return !one.empty() && without_screen(one) == without_screen(other);
}

// The folder is hashed as spelled, so "/a" and "/a/" give different names; every process has to
// pass the same spelling to arrive at the same socket.
std::string instance_socket_name(std::string_view profile_folder) {
    // FNV-1a, 64 bits: names folders apart; nothing secret rests on it.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : profile_folder) {
        // Without the cast a negative char would be sign-extended and change the upper bits too,
        // giving another hash where char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    constexpr std::array<char, 16> digits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string name = "instance-";
    // Takes four bits at a time from the top, 16 digits with leading zeros kept, so every name is
    // 9 + 16 + 5 = 30 characters long. An empty folder leaves the start value and gives
    // "instance-cbf29ce484222325.sock".
    for (int shift = 60; shift >= 0; shift -= 4)
        name += digits[(hash >> static_cast<unsigned>(shift)) & 0xFU];
    return name + ".sock";
}

}  // namespace runtime
