/*
 * Reads the JSON text of a capability into a Capability, checking the shape of each member
 * strictly. The top-level function parses the text and hands each key to a reader, which passes
 * nested values on to smaller readers. The first error travels back up as a Result and ends the
 * reading, so a partly filled capability is not returned. Only the shape is checked: whether a
 * named permission exists or a pattern makes sense is not decided here.
 */
#include "acl/buildtime/capability.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace runtime::acl::buildtime {
namespace {

using Json = nlohmann::json;

Error error(const std::string& message) {
    return Error{message};
}

// One item of another type rejects the whole list; an empty list is accepted.
Result<Strings> read_strings(const Json& value, const std::string& what) {
    if (!value.is_array())
        return error(what + " must be a list of texts");
    Strings out;
    for (const Json& item : value) {
        if (!item.is_string())
            return error(what + " must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Scope entries are kept as JSON text in compact form.
Result<Strings> read_scope_entries(const Json& value, const std::string& what) {
    if (!value.is_array())
        return error(what + " must be a list of JSON values");
    Strings out;
    // Any kind of JSON value is accepted. A text keeps its quotes in the dumped form, and an
    // object loses its spaces and has its keys in sorted order, so two spellings of one object
    // give equal text.
    for (const Json& item : value)
        out.push_back(item.dump());
    return out;
}

// The short form, a plain text, gives a permission with an empty scope; the object form may add
// "allow" and "deny" entries.
Result<CapabilityPermission> read_permission(const Json& value) {
    if (value.is_string())
        return CapabilityPermission{value.get<std::string>(), {}};
    if (!value.is_object())
        return error("a permission must be a text or an object");
    CapabilityPermission permission;
    for (const auto& [key, item] : value.items()) {
        if (key == "identifier" && item.is_string()) {
            permission.identifier = item.get<std::string>();
        } else if (key == "allow" || key == "deny") {
            auto entries = read_scope_entries(item, "\"" + key + "\"");
            if (!entries)
                return entries.error();
            (key == "allow" ? permission.scope.allow : permission.scope.deny) = std::move(*entries);
        } else {
            return error("unexpected key \"" + key + "\" in a permission");
        }
    }
    // Checked after the loop because only then have all keys been seen; this catches both a
    // missing and an empty identifier.
    if (permission.identifier.empty())
        return error("a permission object needs an \"identifier\"");
    return permission;
}

// An empty object is accepted and leaves the address patterns as they were.
Status read_remote(const Json& value, Capability& capability) {
    if (!value.is_object())
        return error("\"remote\" must be an object");
    for (const auto& [key, item] : value.items()) {
        if (key != "urls")
            return error("unexpected key \"" + key + "\" in \"remote\"");
        auto urls = read_strings(item, "\"remote.urls\"");
        if (!urls)
            return urls.error();
        capability.remote_urls = std::move(*urls);
    }
    return ok_status();
}

// Handles one top-level key without relying on the others, so their order does not matter. On an
// error the capability may be partly filled and the caller must drop it.
Status read_member(const std::string& key, const Json& item, Capability& capability) {
    if (key == "identifier" || key == "description") {
        // The type is tested before get, which would throw on a mismatch; this way the caller
        // receives an ordinary error.
        if (!item.is_string())
            return error("\"" + key + "\" must be a text");
        (key == "identifier" ? capability.identifier : capability.description) =
            item.get<std::string>();
        return ok_status();
    }
    if (key == "local") {
        // Nothing is converted: 1 or "true" is an error. Without this key the member keeps its
        // default.
        if (!item.is_boolean())
            return error("\"local\" must be true or false");
        capability.local = item.get<bool>();
        return ok_status();
    }
    if (key == "remote")
        return read_remote(item, capability);
    if (key == "windows" || key == "webviews") {
        auto patterns = read_strings(item, "\"" + key + "\"");
        if (!patterns)
            return patterns.error();
        (key == "windows" ? capability.windows : capability.webviews) = std::move(*patterns);
        return ok_status();
    }
    if (key == "permissions") {
        if (!item.is_array())
            return error("\"permissions\" must be a list");
        // Permissions are appended in the file's order, and repeated ones are kept.
        for (const Json& entry : item) {
            auto permission = read_permission(entry);
            if (!permission)
                return permission.error();
            capability.permissions.push_back(std::move(*permission));
        }
        return ok_status();
    }
    return error("unexpected key \"" + key + "\"");
}

}  // namespace

Result<Capability> parse_capability(std::string_view json_text) {
    // With exceptions off, malformed or empty text gives a discarded value, which has to be tested
    // before anything else is read from it. When an object repeats a key, the last value is the
    // one kept.
    const Json document = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded())
        return error("not valid JSON");
    if (!document.is_object())
        return error("a capability must be a JSON object");

    Capability capability;
    for (const auto& [key, item] : document.items()) {
        if (auto status = read_member(key, item, capability); !status)
            return status.error();
    }
    // The only required key; the others may be left out and keep the defaults of Capability.
    if (capability.identifier.empty())
        return error("a capability needs an \"identifier\"");
    return capability;
}

}  // namespace runtime::acl::buildtime
