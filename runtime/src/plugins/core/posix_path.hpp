// Path text operations with the rules page scripts know from the usual POSIX path module:
// "/" separates, a leading "/" makes a path absolute, "." and ".." are folded lexically.
// Nothing here touches the file system.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runtime::plugins::posix_path {

bool is_absolute(std::string_view path);
// "." for an empty path; keeps one trailing "/"; ".." above the root is dropped, above a relative
// start it is kept.
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalized; "." when there are none.
std::string join(std::span<const std::string> parts);
// From the right, parts are prepended until the path is absolute; `cwd` comes first when none
// is. Normalized, without a trailing "/".
std::string resolve(std::span<const std::string> parts, std::string_view cwd);
// The last part ("" for "/"), without trailing "/"; `suffix` is cut off when the name ends with
// it and is longer than it.
std::string basename(std::string_view path, std::string_view suffix = {});
// Everything before the last part: "." when there is none, "/" at the root.
std::string dirname(std::string_view path);
// The last part's extension with its dot ("" when it has none; a leading dot starts no
// extension).
std::string extname(std::string_view path);

}  // namespace runtime::plugins::posix_path
