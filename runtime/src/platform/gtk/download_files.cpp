/*
 * Manages a download's files by path alone, holding no descriptor between calls. A name is
 * reserved by creating an empty file, the finished file is renamed to its final name, and a failed
 * one is unlinked. A taken name leads to the next number, while other errors end the attempt.
 */
#include "platform/gtk/download_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/download_names.hpp"

namespace runtime::gtk {
namespace {

// The engine's name for the file it is still receiving into (WebKitGTK 2.50).
constexpr const char* kEngineSuffix = ".wkdownload";
// How many numbered names are tried before giving up.
constexpr unsigned kAttempts = 100;

Error errno_error(const std::string& what) {
    // Reads errno, so it has to follow the failing call directly.
    return Error{what + ": " + std::strerror(errno), errno};
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat makes a dangling link count as taken, and so does any error other than ENOENT.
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
    // EEXIST must reach the caller, which answers it with the next number; only an unsupported
    // call falls through to link.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    if (link(from.c_str(), to.c_str()) != 0)
        return -1;
    unlink(from.c_str());
    return 0;
}

}  // namespace

Result<std::string> reserve_partial_file(const std::string& folder, const std::string& name) {
    for (unsigned n = 0; n < kAttempts; ++n) {
        const std::string path = folder + "/" + partial_download_name(name, n);
        if (exists(path + kEngineSuffix))
            continue;
        // O_EXCL makes the check and the creation one step, so two downloads cannot reserve the
        // same name.
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            // The empty file itself is the reservation, so the descriptor is not needed.
            close(fd);
            return path;
        }
        if (errno != EEXIST)
            return errno_error("cannot write in " + folder);
    }
    return Error{"cannot write in " + folder + ": too many unfinished downloads of " + name};
}

Result<std::string> commit_partial_file(const std::string& partial, const std::string& chosen,
                                        bool replace) {
    if (replace) {
        if (rename(partial.c_str(), chosen.c_str()) != 0)
            return errno_error("cannot save " + chosen);
        return chosen;
    }
    const std::string folder = folder_of(chosen);
    const std::string name = name_of(chosen);
    for (unsigned n = 0; n < kAttempts; ++n) {
        // The first try is the chosen name itself, then numbers 1 to 99. On failure the partial
        // file stays, and the caller discards it.
        const std::string target = n == 0 ? chosen : folder + "/" + numbered_download_name(name, n);
        if (rename_no_replace(partial, target) == 0)
            return target;
        if (errno != EEXIST)
            return errno_error("cannot save " + target);
    }
    return Error{"cannot save " + chosen + ": too many files of that name"};
}

void discard_partial_file(const std::string& partial) {
    // Results are ignored because either file may already be gone.
    unlink(partial.c_str());
    unlink((partial + kEngineSuffix).c_str());
}

}  // namespace runtime::gtk
