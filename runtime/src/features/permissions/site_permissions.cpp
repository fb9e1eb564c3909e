/*
 * Keeps the user's permission answers in memory, keyed by requesting origin, top-level origin and
 * permission, and turns them into decisions and into text for the user. Each answer carries an age
 * from a growing counter, which sets the order of eviction and of the saved file. Reading a file
 * goes through remember(), so the limits on origins and on the number of entries hold for stored
 * answers too. Changes stay in memory until save() writes them out.
 */
#include "runtime/site_permissions.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

namespace runtime {
namespace {

// These words are part of the file format: after renaming one, lines already saved with the old
// word no longer parse. A permission without an entry here would be saved as "unknown" and not be
// read back.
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
    // The file separates words with spaces and answers with line breaks, so an origin containing
    // either would corrupt its line.
    if (origin.empty() || origin.size() > SitePermissions::kMaxOriginLength)
        return false;
    // Both bounds are exclusive: space (0x20) and delete (0x7F) are out. Bytes above 0x7F fail as
    // well, whether char is signed or not.
    return std::all_of(origin.begin(), origin.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

std::string_view permission_name(Permission permission) {
    for (const auto& [value, name] : kNames) {
        if (value == permission)
            return name;
    }
    return "unknown";
}

std::optional<Permission> permission_from_name(std::string_view name) {
    for (const auto& [value, known] : kNames) {
        if (known == name)
            return value;
    }
    return std::nullopt;
}

// The phrases are written to follow "wants to" in the question and "may" or "may not" in the list
// of answers.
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
    return "use a feature of this computer";
}

std::string permission_question(std::string_view requesting, std::string_view top,
                                Permission permission) {
    std::string text = std::string(requesting) + " wants to ";
    if (permission == Permission::StorageAccess) {
        text += "use its cookies and data while shown in " + std::string(top);
    } else {
        text += permission_phrase(permission);
        if (requesting != top)
            text += " (shown in " + std::string(top) + ")";
    }
    return text + ".";
}

// An empty result means the user was never asked or the answer is gone, which callers must keep
// apart from a stored refusal (false).
std::optional<bool> SitePermissions::remembered(std::string_view requesting, std::string_view top,
                                                Permission permission) const {
    const auto found = answers_.find({std::string(requesting), std::string(top), permission});
    if (found == answers_.end())
        return std::nullopt;
    return found->second.first;
}

void SitePermissions::remember(std::string_view requesting, std::string_view top,
                               Permission permission, bool allowed) {
    if (!is_storable_origin(requesting) || !is_storable_origin(top))
        return;
    // Answering again replaces the old answer and gives it a new age, so it counts as the newest
    // and not as the one to evict next.
    answers_[{std::string(requesting), std::string(top), permission}] = {allowed, next_age_++};
    // The lowest age goes first: among ages 3, 7 and 9, the entry with 3 is removed.
    while (answers_.size() > kMaxEntries) {
        const auto oldest = std::min_element(
            answers_.begin(), answers_.end(),
            [](const auto& a, const auto& b) { return a.second.second < b.second.second; });
        answers_.erase(oldest);
    }
}

void SitePermissions::forget(std::string_view requesting, std::string_view top,
                             Permission permission) {
    answers_.erase({std::string(requesting), std::string(top), permission});
}

std::vector<SitePermissions::Entry> SitePermissions::answers() const {
    // The container is ordered by key, not by age, so pointers to its entries are sorted instead
    // of copying the strings twice.
    std::vector<const decltype(answers_)::value_type*> ordered;
    ordered.reserve(answers_.size());
    for (const auto& entry : answers_)
        ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(),
              [](const auto* a, const auto* b) { return a->second.second < b->second.second; });
    std::vector<Entry> out;
    out.reserve(ordered.size());
    for (const auto* entry : ordered) {
        const auto& [requesting, top, permission] = entry->first;
        out.push_back({requesting, top, permission, entry->second.first});
    }
    return out;
}

std::vector<SitePermissions::Entry> SitePermissions::answers_for(std::string_view top) const {
    std::vector<Entry> out = answers();
    // Compares the top-level origin alone: answers for sites embedded in this page are included,
    // while those this site got inside other pages are not.
    std::erase_if(out, [&](const Entry& entry) { return entry.top != top; });
    return out;
}

std::string SitePermissions::serialize() const {
    // Oldest first, so reading the file back keeps the order of eviction.
    std::string out(kVersionLine);
    out += '\n';
    for (const Entry& entry : answers()) {
        out += entry.allowed ? "allow " : "deny ";
        out += permission_name(entry.permission);
        out += ' ';
        out += entry.requesting;
        out += ' ';
        out += entry.top;
        out += '\n';
    }
    // Lines parse() could not read are written back unchanged after the known answers, so saving
    // does not lose them.
    for (const auto& line : not_understood_) {
        out += line;
        out += '\n';
    }
    return out;
}

void SitePermissions::parse(std::string_view text) {
    // Everything from an earlier parse is dropped first, and ages start again at 0.
    answers_.clear();
    not_understood_.clear();
    foreign_file_ = false;
    next_age_ = 0;
    if (text.size() > kMaxFileBytes)
        text = text.substr(0, kMaxFileBytes);
    // Each call cuts one line off the front of text, so the loop below ends when text is empty; a
    // last line without a line break is still returned.
    const auto next_line = [&text] {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return line;
    };
    // Files of the first version have no version line and one origin per answer: it was the
    // page's own, so it is both the origin that asked and the top-level one.
    bool first_version = true;
    if (text.starts_with("site-permissions ")) {
        // Another version line means a format this code does not know: no answers are taken from
        // it, and the flag makes save() refuse to overwrite the file.
        if (next_line() != kVersionLine) {
            foreign_file_ = true;
            return;
        }
        first_version = false;
    }
    while (!text.empty()) {
        const std::string_view line = next_line();
        if (line.empty())
            continue;
        std::vector<std::string_view> words;
        // Two spaces in a row yield an empty word, so such a line fails the checks below instead
        // of being read loosely.
        for (std::string_view rest = line; !rest.empty();) {
            const auto space = rest.find(' ');
            words.push_back(rest.substr(0, space));
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        const auto permission =
            words.size() >= 2 ? permission_from_name(words[1]) : std::optional<Permission>();
        const bool understood = permission && (words[0] == "allow" || words[0] == "deny") &&
                                words.size() == (first_version ? 3U : 4U) &&
                                is_storable_origin(words[2]) &&
                                (first_version || is_storable_origin(words[3]));
        if (!understood) {
            not_understood_.emplace_back(line);
            continue;
        }
        // Ages follow the order of the lines, so the first line in the file is the first to be
        // evicted.
        remember(words[2], first_version ? words[2] : words[3], *permission, words[0] == "allow");
    }
}

Status SitePermissions::load() {
    std::ifstream in(file_, std::ios::binary);
    // A file that cannot be opened, as on a first start, means no answers and is not reported as
    // an error.
    if (!in) {
        answers_.clear();
        return ok_status();
    }
    std::string text(kMaxFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Cut to the bytes actually read, or the zero padding would be parsed as text.
    text.resize(static_cast<std::size_t>(in.gcount()));
    parse(text);
    return ok_status();
}

Status SitePermissions::save() const {
    if (file_.empty())
        return ok_status();  // a profile kept in memory only
    if (foreign_file_)
        return Error{file_.string() + " was written by another version; it is left as it is"};
    // A failure here is not checked by itself: without the folder, opening the temporary file
    // fails and is reported below.
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // Written beside the real file and renamed over it, so a write that breaks off leaves the
    // previous answers intact.
    const std::filesystem::path temporary = file_.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << serialize();
        // Buffered data may fail only when it reaches the disk, so it is flushed before the stream
        // is checked. The block then closes the file before the rename.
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

PermissionAnswer decide_permission(const SitePermissions& store, std::string_view requesting_origin,
                                   std::string_view top_origin, Permission permission) {
    // Browsers write "null" for an origin with no site identity. Unrelated pages would share an
    // answer stored under it, so it is refused before the store is consulted, as is an empty
    // origin.
    const auto proper = [](std::string_view origin) { return !origin.empty() && origin != "null"; };
    if (!proper(requesting_origin) || !proper(top_origin))
        return PermissionAnswer::Deny;
    const auto answer = store.remembered(requesting_origin, top_origin, permission);
    if (!answer)
        return PermissionAnswer::Ask;
    return *answer ? PermissionAnswer::Allow : PermissionAnswer::Deny;
}

}  // namespace runtime
