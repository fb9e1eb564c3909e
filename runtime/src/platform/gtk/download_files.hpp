// The files of one download on disk: a temporary file reserved beside the chosen name, and the
// rename that gives the finished download its name.
#pragma once

#include <string>

#include "runtime/result.hpp"

namespace runtime::gtk {

// A reserved temporary file ("<name>.part", numbered until no file of that name exists) in
// `folder`, created empty and exclusively so it can never be someone else's file. The engine writes
// its own "<part>.wkdownload" beside it while receiving: that name is checked free too.
Result<std::string> reserve_partial_file(const std::string& folder, const std::string& name);

// Gives the finished temporary file the chosen name. With `replace`, an existing file of that name
// (the user confirmed replacing it) is replaced in one step; without, an existing file is kept and
// the download takes the first free numbered name ("report (1).txt"). Returns the final path.
Result<std::string> commit_partial_file(const std::string& partial, const std::string& chosen,
                                        bool replace);

// Removes the temporary file and what the engine left beside it.
void discard_partial_file(const std::string& partial);

}  // namespace runtime::gtk
