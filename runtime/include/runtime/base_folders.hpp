// The user's base folders as the XDG base-directory rules define them, and the name of the
// channel through which a second start reaches the instance that already holds a profile.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

enum class BaseFolder { Data, Config, Cache, State, Runtime };

// Reads one environment variable; nothing when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

// The folder a base-directory variable names. An unset, empty or relative value is ignored and
// the default under `home` is used ($HOME/.local/share, $HOME/.config, $HOME/.cache,
// $HOME/.local/state). The runtime folder has no default: nothing when its variable is unusable.
std::optional<std::string> base_folder(BaseFolder which, const EnvironmentReader& environment);

// The variable that names a base folder ("XDG_DATA_HOME", …).
std::string_view base_folder_variable(BaseFolder which);
inline constexpr BaseFolder kBaseFolders[] = {BaseFolder::Data, BaseFolder::Config,
                                              BaseFolder::Cache, BaseFolder::State,
                                              BaseFolder::Runtime};
// Whether a variable's value is taken: only absolute paths are.
bool usable_base_value(std::string_view value);

// What a second start sends to the instance holding the profile: which display it runs on (the
// name the toolkit opened, an X11 or a Wayland display) and its login session where known, so the
// holder can tell a start beside its own windows from one in another session.
struct ActivateRequest {
    std::string display;
    std::string session;
};
// The request as sent: "activate\n", then "display=…\n" and "session=…\n", then an empty line.
// Values keep only visible ASCII (anything else is dropped), at most 200 characters each.
std::string write_activate_request(const ActivateRequest& request);

// The holder's answers: the window opened here, or the start is on another display and was
// refused (its own start says so there).
inline constexpr std::string_view kActivatedAnswer = "ok\n";
inline constexpr std::string_view kOtherDisplayAnswer = "elsewhere\n";
// The most a peer may send before the request is judged; anything longer is not a request.
inline constexpr std::size_t kActivateRequestLimit = 512;

enum class RequestState { Incomplete, Complete, Invalid };
struct ReadActivateRequest {
    RequestState state = RequestState::Incomplete;
    ActivateRequest request;
};

// Judges what a peer has sent so far.
ReadActivateRequest read_activate_request(std::string_view received);

// Whether two display names name one display: ":1" and ":1.0" do, ":1" and "localhost:1" do not
// (one is a local socket, the other a connection over the network, perhaps forwarded elsewhere).
bool same_display(std::string_view one, std::string_view other);

// The socket's file name for a profile folder: stable for one folder, different for another, and
// short enough for a socket address (the folder itself may be arbitrarily long).
std::string instance_socket_name(std::string_view profile_folder);

}  // namespace runtime
