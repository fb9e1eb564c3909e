// What a download may be called and where it goes: the page suggests a name, the program decides
// what reaches the disk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The longest file name (in bytes) the sanitiser gives. It leaves room below the usual 255-byte
// limit for a number and the temporary file's suffixes.
inline constexpr std::size_t kDownloadNameMax = 200;
// What a download is called when the page's suggestion leaves nothing usable.
inline constexpr std::string_view kDefaultDownloadName = "download";

// A plain file name from the name a page or server suggests: percent escapes decoded once, then
// only the last part after any '/' or '\' kept; control characters, text-direction overrides and
// invalid UTF-8 dropped; no leading dots or spaces, no trailing dots or spaces; at most
// kDownloadNameMax bytes, cut in the stem so the extension stays; "download" when nothing is left.
std::string sanitize_download_name(std::string_view suggested);

// The folder a save starts in: the configured downloads folder when there is one and it is not
// the home folder itself, else `<home>/Downloads`.
std::string download_folder(const std::optional<std::string>& configured, const std::string& home);

// `name` with " (n)" before its extension ("report (2).txt"); n == 0 gives `name` itself. The
// result is cut like a sanitised name, so it fits the same limit.
std::string numbered_download_name(std::string_view name, unsigned n);

// The temporary name a download is written under before it takes its chosen name: the n-th
// candidate for `name`, hidden (".report.txt.part").
std::string partial_download_name(std::string_view name, unsigned n);

}  // namespace runtime
