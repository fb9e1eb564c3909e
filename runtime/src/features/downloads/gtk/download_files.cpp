#include "features/downloads/gtk/download_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "runtime/download_names.hpp"

namespace runtime::gtk {
namespace {

// The engine's name for the file it is still receiving into (WebKitGTK 2.50).
constexpr const char* kEngineSuffix = ".wkdownload";
// How many numbered names are tried before giving up.
constexpr unsigned kAttempts = 100;

Error errno_error(const std::string& what) {
    return Error{what + ": " + std::strerror(errno), errno};
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Renames without ever replacing: the kernel refuses when `to` exists. Filesystems without
// RENAME_NOREPLACE get link + unlink, which refuses the same way.
int rename_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (link(from.c_str(), to.c_str()) != 0)
        return -1;
    unlink(from.c_str());
    return 0;
}

// The first line of a reservation note; a note without it is not read.
constexpr const char* kNoteHeader = "partial-download 1";

}  // namespace

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{
        info.st_dev, info.st_ino, info.st_size,
        static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

Result<std::string> reserve_partial_file(const std::string& folder, const std::string& name) {
    for (unsigned n = 0; n < kAttempts; ++n) {
        const std::string path = folder + "/" + partial_download_name(name, n);
        if (exists(path + kEngineSuffix))
            continue;
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST)
            return errno_error("cannot write in " + folder);
    }
    return Error{"cannot write in " + folder + ": too many unfinished downloads of " + name};
}

Result<std::string> commit_partial_file(const std::string& partial, const std::string& chosen,
                                        const std::optional<FileIdentity>& confirmed) {
    if (confirmed && identity_of(chosen) == confirmed) {
        if (rename(partial.c_str(), chosen.c_str()) != 0)
            return errno_error("cannot save " + chosen);
        return chosen;
    }
    const std::string folder = folder_of(chosen);
    const std::string name = name_of(chosen);
    for (unsigned n = 0; n < kAttempts; ++n) {
        const std::string target = n == 0 ? chosen : folder + "/" + numbered_download_name(name, n);
        if (rename_no_replace(partial, target) == 0)
            return target;
        if (errno != EEXIST)
            return errno_error("cannot save " + target);
    }
    return Error{"cannot save " + chosen + ": too many files of that name"};
}

void discard_partial_file(const std::string& partial) {
    unlink(partial.c_str());
    unlink((partial + kEngineSuffix).c_str());
}

}  // namespace runtime::gtk

namespace runtime::gtk {

std::string note_reservation(const std::string& registry, const std::string& partial) {
    if (registry.empty())
        return {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::string note = registry + "/XXXXXX";
    const int fd = mkostemp(note.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    std::ostringstream text;
    // A second early, so a coarse filesystem clock cannot put the reserved file before its note.
    text << kNoteHeader << "\n" << (now.tv_sec - 1) << "\n" << partial << "\n";
    const std::string bytes = text.str();
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        unlink(note.c_str());
        return {};
    }
    return note;
}

void forget_reservation(const std::string& note) {
    if (!note.empty())
        unlink(note.c_str());
}

void remove_abandoned_reservations(const std::string& registry) {
    DIR* folder = opendir(registry.c_str());
    if (folder == nullptr)
        return;
    std::vector<std::string> notes;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            notes.push_back(registry + "/" + entry->d_name);
    }
    closedir(folder);

    for (const auto& note : notes) {
        std::ifstream in(note);
        std::string header;
        std::string partial;
        long long noted = 0;
        std::getline(in, header);
        in >> noted;
        in.ignore(1);
        std::getline(in, partial);
        if (header == kNoteHeader && in && partial.starts_with('/')) {
            // What the engine made of the reservation: the reserved file (empty until the
            // download completes) and the engine's own file beside it. Each only if it is this
            // user's regular file, made or changed since the note was written.
            const auto ours = [&](const std::string& path, bool empty) {
                struct stat info {};
                return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                       info.st_uid == getuid() && info.st_ctim.tv_sec >= noted &&
                       (!empty || info.st_size == 0);
            };
            if (ours(partial, true)) {
                unlink(partial.c_str());
                if (ours(partial + kEngineSuffix, false))
                    unlink((partial + kEngineSuffix).c_str());
            }
        }
        unlink(note.c_str());
    }
}

}  // namespace runtime::gtk
