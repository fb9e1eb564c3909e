// Site permissions (notifications, camera, microphone, location, ...): which requests are put
// to the user, and the answers remembered in the profile per origin that asked and page it asked
// in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/result.hpp"

namespace runtime {

enum class Permission {
    Notifications,
    Microphone,
    Camera,
    CameraAndMicrophone,
    Location,
    Screen,
    ProtectedMedia,
    PointerLock,
    Clipboard,
    StorageAccess,
};

// The name kept in the profile ("notifications", ...), and the phrase the prompt uses
// ("show notifications").
std::string_view permission_name(Permission permission);
std::string_view permission_phrase(Permission permission);
std::optional<Permission> permission_from_name(std::string_view name);
// The question the prompt puts: "<requesting> wants to <phrase>." naming the origin that asked,
// and the page it is shown in when that is another site's.
std::string permission_question(std::string_view requesting, std::string_view top,
                                Permission permission);

enum class PermissionAnswer { Allow, Deny, Ask };

// The answers the user gave, per (requesting origin, top origin) and permission, kept in a small
// file of the profile that starts with a version line. The file is bounded: at most kMaxEntries
// answers (the oldest go first) and kMaxFileBytes bytes are read. Lines it does not understand are
// not used but kept as they were when the file is written again; a file of another version is
// neither used nor overwritten.
class SitePermissions {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kMaxOriginLength = 512;
    static constexpr std::string_view kVersionLine = "site-permissions 2";

    struct Entry {
        std::string requesting;  // the origin (or site) that asked
        std::string top;         // the top-level origin it was shown in
        Permission permission;
        bool allowed;
    };

    SitePermissions() = default;
    explicit SitePermissions(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the file; a missing file is an empty store.
    Status load();
    // Writes the file under a temporary name and renames it over the old one.
    Status save() const;

    [[nodiscard]] std::optional<bool> remembered(std::string_view requesting, std::string_view top,
                                                 Permission permission) const;
    void remember(std::string_view requesting, std::string_view top, Permission permission,
                  bool allowed);
    // Forgets one answer: the next request asks again.
    void forget(std::string_view requesting, std::string_view top, Permission permission);
    // The answers given for pages whose top-level origin is `top`, oldest first.
    [[nodiscard]] std::vector<Entry> answers_for(std::string_view top) const;
    // Every answer, oldest first.
    [[nodiscard]] std::vector<Entry> answers() const;
    [[nodiscard]] std::size_t size() const { return answers_.size(); }

    // The text of the file, and reading it back (for tests and for `load`).
    [[nodiscard]] std::string serialize() const;
    void parse(std::string_view text);

private:
    using Key = std::tuple<std::string, std::string, Permission>;
    std::filesystem::path file_;
    std::map<Key, std::pair<bool, std::uint64_t>> answers_;  // → allowed, age
    std::vector<std::string> not_understood_;                // lines kept as they were
    bool foreign_file_ = false;  // a file of another version: left alone
    std::uint64_t next_age_ = 0;
};

// What to do with a request from `requesting_origin` (the page itself, or a frame the engine
// names) while the window shows a page of `top_origin`: a remembered answer for that pair is given
// again; otherwise the user is asked, naming the origin that asked. Pages without a proper origin
// ("", "null") are refused without asking.
PermissionAnswer decide_permission(const SitePermissions& store, std::string_view requesting_origin,
                                   std::string_view top_origin, Permission permission);

}  // namespace runtime
