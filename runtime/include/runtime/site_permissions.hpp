// Site permissions (notifications, camera, microphone, location, ...): which requests are put
// to the user, and the answers remembered per origin in the profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

enum class PermissionAnswer { Allow, Deny, Ask };

// The answers the user gave, per origin and permission, kept in a small file of the profile.
// The file is bounded: at most kMaxEntries answers (the oldest go first) and kMaxFileBytes bytes
// are read; lines it does not understand are skipped.
class SitePermissions {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kMaxOriginLength = 512;

    SitePermissions() = default;
    explicit SitePermissions(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the file; a missing file is an empty store.
    Status load();
    // Writes the file under a temporary name and renames it over the old one.
    Status save() const;

    [[nodiscard]] std::optional<bool> remembered(std::string_view origin,
                                                 Permission permission) const;
    void remember(std::string_view origin, Permission permission, bool allowed);
    [[nodiscard]] std::size_t size() const { return answers_.size(); }

    // The text of the file, and reading it back (for tests and for `load`).
    [[nodiscard]] std::string serialize() const;
    void parse(std::string_view text);

private:
    std::filesystem::path file_;
    std::map<std::pair<std::string, Permission>, std::pair<bool, std::uint64_t>>
        answers_;  // → allowed, age
    std::uint64_t next_age_ = 0;
};

// What to do with a request from a page whose document is at `requester_origin`, in a window
// whose own (hosted) origin is `own_origin`: requests of any other origin are refused without
// asking; a remembered answer is given again; otherwise the user is asked.
PermissionAnswer decide_permission(const SitePermissions& store, std::string_view requester_origin,
                                   std::string_view own_origin, Permission permission);

}  // namespace runtime
