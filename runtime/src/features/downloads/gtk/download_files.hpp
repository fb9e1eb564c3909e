// The files of one download on disk: a temporary file reserved beside the chosen name, and the
// rename that gives the finished download its name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace runtime::gtk {

// What tells one file from another of the same name made later.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (not following a symbolic link); nothing for anything
// else or when there is no such file.
std::optional<FileIdentity> identity_of(const std::string& path);

// A reserved temporary file ("<name>.part", numbered until no file of that name exists) in
// `folder`, created empty and exclusively so it can never be someone else's file. The engine writes
// its own "<part>.wkdownload" beside it while receiving: that name is checked free too.
Result<std::string> reserve_partial_file(const std::string& folder, const std::string& name);

// Gives the finished temporary file the chosen name. The file there is replaced in one step only
// when it is still the very file the user confirmed replacing (`confirmed`); any other file of that
// name is kept and the download takes the first free numbered name ("report (1).txt"). Returns the
// final path.
Result<std::string> commit_partial_file(const std::string& partial, const std::string& chosen,
                                        const std::optional<FileIdentity>& confirmed);

// Reservations the program has made and not yet finished are noted in `registry` (a folder of the
// profile), one small file each, so that a later start can remove what a killed process left. The
// note names the reserved file and when it was reserved: only a file of that name that is still
// empty, this user's, and made or changed since then is taken for ours (the engine replaces the
// reserved file with one of its own, so its identity cannot tell). Returns the note's path (""
// when it could not be written).
std::string note_reservation(const std::string& registry, const std::string& partial);
void forget_reservation(const std::string& note);
// Removes the reserved files that the notes in `registry` still recognise, and the notes.
void remove_abandoned_reservations(const std::string& registry);

// Removes the temporary file and what the engine left beside it.
void discard_partial_file(const std::string& partial);

}  // namespace runtime::gtk
