/*
 * Decides whether an address may be opened, optionally with a named program, from JSON scope
 * entries. An entry applies when its pattern matches the address and its `app` condition fits; one
 * matching deny entry outweighs every allow entry.
 */
#include <nlohmann/json.hpp>

#include "runtime/opener.hpp"

namespace runtime::opener {
namespace {

struct UrlEntry {
    std::string url;  // wildcard pattern over the whole address
    std::optional<nlohmann::json>
        app;  // absent/false: only without `with`; true: any; text: that program
};

std::optional<UrlEntry> parse_entry(std::string_view text) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so gives no entry.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("url") || !json["url"].is_string())
        return std::nullopt;
    UrlEntry entry{json["url"].get<std::string>(), std::nullopt};
    if (json.contains("app"))
        entry.app = json["app"];
    return entry;
}

bool app_condition_holds(const UrlEntry& entry, const std::optional<std::string>& with) {
    // An explicit null is stored as a JSON value, not as an empty optional, hence the separate
    // test.
    if (!entry.app || entry.app->is_null() || *entry.app == false)
        return !with.has_value();
    if (*entry.app == true)
        return true;
    // With `app` set to "editor", a request naming "editor" or no program passes, and one naming
    // "viewer" does not.
    if (entry.app->is_string())
        return !with || *with == entry.app->get<std::string>();
    return false;
}

bool matches(std::string_view entry_text, std::string_view url,
             const std::optional<std::string>& with) {
    const auto entry = parse_entry(entry_text);
    return entry && acl::wildcard_match(entry->url, url) && app_condition_holds(*entry, with);
}

}  // namespace

std::optional<std::string> check_url(const acl::ResolvedScope& scope, std::string_view url,
                                     const std::optional<std::string>& with) {
    bool denied = false;
    // Leaving out the program makes a deny entry with a text `app` apply whatever program the
    // request names.
    for (const auto deny : scope.deny)
        denied = denied || matches(deny, url, std::nullopt);
    bool allowed = false;
    for (const auto allow : scope.allow)
        allowed = allowed || matches(allow, url, with);
    // Without a matching allow entry the address is refused, so an empty scope refuses everything.
    if (allowed && !denied)
        return std::nullopt;

    std::string message = "Not allowed to open url " + std::string(url);
    if (with)
        message += " with " + *with;
    return message;
}

}  // namespace runtime::opener
