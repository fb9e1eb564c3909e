/*
 * Adds script and style hashes to a Content-Security-Policy by taking the policy apart into
 * directives, extending two of them and joining the list again. The hashes are first gathered into
 * one source list per kind, and each list is then added to its directive. Directives keep their
 * order, and a newly created one goes to the end. Rewriting also normalizes the text: names become
 * lower case, empty parts vanish and "; " separates the rest.
 */
#include "assets/csp_header.hpp"

#include <algorithm>
#include <vector>

namespace runtime::assets {
namespace {

struct Directive {
    std::string name;     // lower case
    std::string sources;  // the rest, trimmed
};

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::vector<Directive> parse(std::string_view policy) {
    std::vector<Directive> directives;
    while (!policy.empty()) {
        const std::size_t semicolon = policy.find(';');
        const std::string_view part = trim(policy.substr(0, semicolon));
        // Each round drops the part just read, and the last part leaves the policy empty, which
        // ends the loop.
        policy =
            semicolon == std::string_view::npos ? std::string_view{} : policy.substr(semicolon + 1);
        if (part.empty()) {
            continue;
        }
        const std::size_t space = part.find_first_of(" \t");
        Directive directive;
        directive.name = std::string(part.substr(0, space));
        // Directive names are case-insensitive, and find compares them exactly with lower-case
        // names.
        std::transform(
            directive.name.begin(), directive.name.end(), directive.name.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        directive.sources =
            space == std::string_view::npos ? std::string{} : std::string(trim(part.substr(space)));
        directives.push_back(std::move(directive));
    }
    return directives;
}

// Gives the first directive of that name. The pointer is into the vector, so adding a directive
// may invalidate it.
Directive* find(std::vector<Directive>& directives, std::string_view name) {
    const auto found = std::find_if(directives.begin(), directives.end(),
                                    [&](const Directive& d) { return d.name == name; });
    return found == directives.end() ? nullptr : &*found;
}

// A hash source needs single quotes in the policy; values that already start with one are taken as
// they are.
std::string quoted(std::string_view hash) {
    return hash.starts_with('\'') ? std::string(hash) : "'" + std::string(hash) + "'";
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::string& sources) {
    // Without this, a page with style hashes only would also gain a script-src copied from
    // default-src.
    if (sources.empty()) {
        return;
    }
    Directive* directive = find(directives, name);
    if (directive == nullptr) {
        const Directive* fallback = find(directives, "default-src");
        if (fallback == nullptr) {
            return;
        }
        // An explicit directive replaces default-src for its kind, so it has to start with the
        // same sources. "default-src 'self'" gains "script-src 'self'", and the hashes follow. The
        // sources are copied before the vector can grow, and fallback must not be used afterwards.
        directives.push_back({std::string(name), fallback->sources});
        directive = &directives.back();
    }
    if (!directive->sources.empty()) {
        directive->sources += ' ';
    }
    directive->sources += sources;
}

}  // namespace

std::string csp_with_hashes(std::string_view policy, std::span<const CspHash> hashes) {
    if (hashes.empty()) {
        return std::string(policy);
    }
    std::string scripts;
    std::string styles;
    for (const CspHash& hash : hashes) {
        std::string& list = hash.kind == CspHash::Kind::Script ? scripts : styles;
        if (!list.empty()) {
            list += ' ';
        }
        list += quoted(hash.value);
    }
    std::vector<Directive> directives = parse(policy);
    add_sources(directives, "script-src", scripts);
    add_sources(directives, "style-src", styles);

    std::string out;
    for (const Directive& directive : directives) {
        if (!out.empty()) {
            out += "; ";
        }
        out += directive.name;
        if (!directive.sources.empty()) {
            out += ' ';
            out += directive.sources;
        }
    }
    return out;
}

}  // namespace runtime::assets
