/*
 * Holds allow and deny answers keyed by origin and permission, and decides from them how a request
 * is treated. A stored file comes in through load and parse, which pass each readable line to
 * remember; save writes out what serialize builds. Each answer carries an age taken from
 * next_age_, and that one number settles both which entry is evicted and the order of lines in the
 * file. remember changes memory only, so an answer reaches the disk when save is called.
 */
#include "runtime/site_permissions.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace runtime {
namespace {

// These names are the file format: serialize writes them and parse looks them up. Renaming one
// makes parse skip the lines stored under the old name, and a name with a space in it would break
// the split there.
constexpr std::pair<Permission, std::string_view> kNames[] = {
    {Permission::Notifications, "notifications"},
    {Permission::Microphone, "microphone"},
    {Permission::Camera, "camera"},
    {Permission::CameraAndMicrophone, "camera-microphone"},
    {Permission::Location, "location"},
    {Permission::Screen, "screen"},
    {Permission::ProtectedMedia, "protected-media"},
    {Permission::PointerLock, "pointer-lock"},
    {Permission::Clipboard, "clipboard"},
    {Permission::StorageAccess, "storage-access"},
};

// An origin as the store keeps it: printable ASCII with no spaces, bounded.
bool is_storable_origin(std::string_view origin) {
    if (origin.empty() || origin.size() > SitePermissions::kMaxOriginLength)
        return false;
    // A line break inside an origin would cut its answer into two lines of the file. Bytes from
    // 0x80 up fail whether char is signed (negative) or unsigned (above the range).
    return std::all_of(origin.begin(), origin.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

std::string_view permission_name(Permission permission) {
    for (const auto& [value, name] : kNames) {
        if (value == permission)
            return name;
    }
    // No table entry has this name, so a line written with it is skipped when the file is read
    // back.
    return "unknown";
}

std::optional<Permission> permission_from_name(std::string_view name) {
    for (const auto& [value, known] : kNames) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

std::string_view permission_phrase(Permission permission) {
    switch (permission) {
        case Permission::Notifications:
            return "show notifications";
        case Permission::Microphone:
            return "use your microphone";
        case Permission::Camera:
            return "use your camera";
        case Permission::CameraAndMicrophone:
            return "use your camera and microphone";
        case Permission::Location:
            return "know your location";
        case Permission::Screen:
            return "see your screen";
        case Permission::ProtectedMedia:
            return "play protected media";
        case Permission::PointerLock:
            return "hide and take over your pointer";
        case Permission::Clipboard:
            return "read your clipboard";
        case Permission::StorageAccess:
            return "use its data while shown in another site";
    }
    // Reached only for a value outside the cases above. With no default label, compilers can warn
    // when a new enumerator lacks a phrase.
    return "use a feature of this computer";
}

std::optional<bool> SitePermissions::remembered(std::string_view origin,
                                                Permission permission) const {
    // An empty result means no answer is kept, which differs from a kept false. Looking up does
    // not renew the age, so eviction follows when an answer was given, not when it was last used.
    const auto found = answers_.find({std::string(origin), permission});
    if (found == answers_.end())
        return std::nullopt;
    return found->second.first;
}

void SitePermissions::remember(std::string_view origin, Permission permission, bool allowed) {
    if (!is_storable_origin(origin))
        return;
    // A repeated answer overwrites the old one and takes a new age, so it counts as the newest
    // without adding an entry.
    answers_[{std::string(origin), permission}] = {allowed, next_age_++};
    while (answers_.size() > kMaxEntries) {
        // The lowest age is the oldest answer. The map is ordered by key, not by age, so finding
        // it takes a full scan.
        const auto oldest = std::min_element(
            answers_.begin(), answers_.end(),
            [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
        answers_.erase(oldest);
    }
}

std::string SitePermissions::serialize() const {
    // Oldest first, so reading the file back keeps the order of eviction.
    std::vector<const decltype(answers_)::value_type*> ordered;
    ordered.reserve(answers_.size());
    // Pointers avoid copying the entries; they stay valid because nothing changes the map while
    // they are in use.
    for (const auto& entry : answers_)
        ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->second.second < b->second.second; });
    std::string out;
    for (const auto* entry : ordered) {
        out += entry->second.first ? "allow " : "deny ";
        out += permission_name(entry->first.second);
        out += ' ';
        out += entry->first.first;
        out += '\n';
    }
    return out;
}

void SitePermissions::parse(std::string_view text) {
    answers_.clear();
    // Ages start over and are handed out again in line order, so the first line read becomes the
    // first to be evicted.
    next_age_ = 0;
    // load already reads no more than this, so the cut matters for text passed in directly.
    if (text.size() > kMaxFileBytes)
        text = text.substr(0, kMaxFileBytes);
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a final line break `end` is npos, and substr then takes all that is left, so the
        // last line is still read.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto first = line.find(' ');
        if (first == std::string_view::npos)
            continue;
        const auto second = line.find(' ', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view answer = line.substr(0, first);
        // For a line starting "deny camera " the spaces are at 4 and 11, so the name is the 6
        // characters from 5.
        const auto permission = permission_from_name(line.substr(first + 1, second - first - 1));
        // Only the unreadable line is dropped; the answers around it are kept.
        if (!permission || (answer != "allow" && answer != "deny"))
            continue;
        // Going through remember applies the origin check and the entry limit to the file too. If
        // a key appears twice, the later line wins.
        remember(line.substr(second + 1), *permission, answer == "allow");
    }
}

Status SitePermissions::load() {
    std::ifstream in(file_, std::ios::binary);
    // A file that cannot be opened, as when none has been saved yet, counts as no answers and not
    // as an error.
    if (!in) {
        answers_.clear();
        return ok_status();
    }
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, so the count of bytes read
    // is used and not that state.
    text.resize(static_cast<std::size_t>(in.gcount()));
    parse(text);
    return ok_status();
}

Status SitePermissions::save() const {
    if (file_.empty())
        return ok_status();  // a profile kept in memory only
    std::error_code error;
    // The error is not examined here: a missing directory shows when the temporary file cannot be
    // opened.
    std::filesystem::create_directories(file_.parent_path(), error);
    // The text goes to a neighbour file first and then replaces the real one by rename, so a
    // failed write leaves the old answers in place.
    const std::filesystem::path temporary = file_.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << serialize();
        // Flushing first brings buffered write errors into the stream's state before it is tested.
        // The end of the scope closes the file ahead of the rename.
        out.flush();
        if (!out)
            return Error{"cannot write " + temporary.string()};
    }
    std::filesystem::rename(temporary, file_, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return Error{"cannot replace " + file_.string()};
    }
    return ok_status();
}

PermissionAnswer decide_permission(const SitePermissions& store, std::string_view requester_origin,
                                   std::string_view own_origin, Permission permission) {
    // These requests are denied without asking and without a look at the store. "null" is the text
    // of every opaque origin, so two of them comparing equal does not mean they are the same.
    if (requester_origin.empty() || requester_origin != own_origin || requester_origin == "null") {
        return PermissionAnswer::Deny;
    }
    const auto answer = store.remembered(requester_origin, permission);
    if (!answer)
        return PermissionAnswer::Ask;
    return *answer ? PermissionAnswer::Allow : PermissionAnswer::Deny;
}

}  // namespace runtime
