/*
 * Works on path text alone, with "/" as the separator, and never touches the file system, so
 * symbolic links are not followed. normalize and resolve share fold, which drops empty and "."
 * parts and cancels ".."; they add back the leading slash that fold leaves out. join glues its
 * parts and hands them to normalize. basename, dirname and extname scan from the end instead and
 * do not fold.
 */
#include "plugins/core/posix_path.hpp"

#include <vector>

namespace runtime::plugins::posix_path {
namespace {

// Folds "." and ".." in the parts of `path`; ".." that climbs above the start is kept only when
// `above_root` allows it (a relative path).
std::string fold(std::string_view path, bool above_root) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound is inclusive so that start may equal the size: "a/" yields "a" and an empty part,
    // after which start passes the end and the loop stops.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." that was kept cannot be cancelled by the next one: "a/../../b" folds to
            // "../b" when relative and to "b" when absolute.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (above_root) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto part : parts) {
        if (!out.empty())
            out += '/';
        out.append(part);
    }
    return out;
}

}  // namespace

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

std::string normalize(std::string_view path) {
    if (path.empty())
        return ".";
    const bool absolute = is_absolute(path);
    const bool trailing = path.back() == '/';
    std::string folded = fold(path, !absolute);
    if (folded.empty()) {
        if (absolute)
            return "/";
        // "a/../" becomes "./" and "a/.." becomes ".", so a trailing slash survives even when
        // nothing else does.
        return trailing ? "./" : ".";
    }
    if (trailing)
        folded += '/';
    return absolute ? "/" + folded : folded;
}

std::string join(std::span<const std::string> parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        // Doubled slashes do no harm, since normalize drops empty parts: "a" and "/b" give "a/b".
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return joined.empty() ? "." : normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
    std::string resolved;
    bool absolute = false;
    // Runs from the last part back and stops at the first absolute one, so earlier parts are
    // ignored: "/a", "/b", "../c" builds "/b/../c", which folds to "/c".
    for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
        if (part->empty())
            continue;
        resolved = resolved.empty() ? *part : *part + "/" + resolved;
        absolute = is_absolute(*part);
    }
    if (!absolute) {
        resolved = resolved.empty() ? std::string(cwd) : std::string(cwd) + "/" + resolved;
        absolute = is_absolute(cwd);
    }
    std::string folded = fold(resolved, !absolute);
    if (absolute)
        return "/" + folded;
    return folded.empty() ? "." : folded;
}

std::string basename(std::string_view path, std::string_view suffix) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return "";
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A name equal to the suffix is kept whole: with ".txt", "a.txt" becomes "a" but ".txt" stays.
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix))
        name.remove_suffix(suffix.size());
    return std::string(name);
}

std::string dirname(std::string_view path) {
    if (path.empty())
        return ".";
    const bool root = path.front() == '/';
    std::size_t end = std::string_view::npos;
    bool trailing = true;  // still inside the trailing run of "/"
    // Index 0 is left out because root covers a leading slash. The unsigned size() - 1 relies on
    // the empty check above. For "/a/b/" the last slash is skipped, "b" ends the trailing run, and
    // the slash at 2 gives "/a".
    for (std::size_t i = path.size() - 1; i >= 1; --i) {
        if (path[i] == '/') {
            if (!trailing) {
                end = i;
                break;
            }
        } else {
            trailing = false;
        }
    }
    if (end == std::string_view::npos)
        return root ? "/" : ".";
    // Exactly two leading slashes are kept, so "//a" gives "//".
    if (root && end == 1)
        return "//";
    return std::string(path.substr(0, end));
}

std::string extname(std::string_view path) {
    // Walks back over the last part: the extension starts at its last dot, unless that dot is the
    // part's first character (".profile") or the part is "..".
    std::size_t start_part = 0;
    std::ptrdiff_t start_dot = -1;
    std::ptrdiff_t end = -1;
    bool trailing = true;
    int before_dot =
        0;  // 0: nothing seen before the dot yet, 1: a second dot, -1: a name character
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(path.size()) - 1; i >= 0; --i) {
        const char c = path[static_cast<std::size_t>(i)];
        if (c == '/') {
            if (!trailing) {
                start_part = static_cast<std::size_t>(i) + 1;
                break;
            }
            continue;
        }
        if (end == -1) {
            trailing = false;
            end = i + 1;
        }
        if (c == '.') {
            if (start_dot == -1) {
                start_dot = i;
            } else if (before_dot != 1) {
                before_dot = 1;
            }
        } else if (start_dot != -1) {
            before_dot = -1;
        }
    }
    // For "a.tar.gz" the scan fixes start_dot at 5 and end at 8, and the "r" before the dot sets
    // before_dot to -1, giving ".gz". The last condition singles out "..": its dots are at 0 and 1
    // and end is 2, whereas "..a" has end 3 and gives ".a".
    if (start_dot == -1 || end == -1 || before_dot == 0 ||
        (before_dot == 1 && start_dot == end - 1 &&
         start_dot == static_cast<std::ptrdiff_t>(start_part) + 1)) {
        return "";
    }
    return std::string(path.substr(static_cast<std::size_t>(start_dot),
                                   static_cast<std::size_t>(end - start_dot)));
}

}  // namespace runtime::plugins::posix_path
