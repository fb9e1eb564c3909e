#include "acl/buildtime/codegen.hpp"

#include <map>
#include <sstream>
#include <vector>

namespace runtime::acl::buildtime {

std::string cpp_literal(std::string_view text) {
    static constexpr char kOctal[] = "01234567";
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f || c == '?') {
            // Three-digit octal escapes end by themselves; '?' is escaped against trigraphs.
            out += '\\';
            out += kOctal[(byte >> 6U) & 7U];
            out += kOctal[(byte >> 3U) & 7U];
            out += kOctal[byte & 7U];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

namespace {

// Collects named constant arrays ahead of the code that refers to them; equal lists share one.
class Emitter {
public:
    // The name of an array of string views holding `items`, or "{}" for an empty list.
    std::string names(const Strings& items) {
        if (items.empty())
            return "{}";
        auto [it, fresh] =
            name_lists_.try_emplace(items, "kNames" + std::to_string(name_lists_.size()));
        if (fresh) {
            prelude_ << "constexpr std::string_view " << it->second << "[] = {";
            if (items.size() == 1) {
                prelude_ << cpp_literal(items.front()) << "};\n";
            } else {
                for (const std::string& item : items)
                    prelude_ << "\n    " << cpp_literal(item) << ",";
                prelude_ << "\n};\n";
            }
        }
        return it->second;
    }

    std::string scope(const ScopeDef& scope) {
        return "ScopeEntries{" + names(scope.allow) + ", " + names(scope.deny) + "}";
    }

    // Defines an array `name` of `type` with the given element initialisers, or names "{}".
    std::string array(const std::string& type, const std::string& name,
                      const std::vector<std::string>& elements) {
        if (elements.empty())
            return "{}";
        prelude_ << "constexpr " << type << " " << name << "[] = {";
        for (const std::string& element : elements)
            prelude_ << "\n    " << element << ",";
        prelude_ << "\n};\n";
        return name;
    }

    [[nodiscard]] std::string prelude() const { return prelude_.str(); }

private:
    std::map<Strings, std::string> name_lists_;
    std::ostringstream prelude_;
};

std::string entry_list(Emitter& emit, std::map<std::vector<EntryDef>, std::string>& shared,
                       const std::vector<EntryDef>& entries) {
    if (const auto it = shared.find(entries); it != shared.end())
        return it->second;
    std::vector<std::string> elements;
    for (const EntryDef& entry : entries) {
        const bool remote = entry.origin == OriginKind::Remote;
        elements.push_back(std::string("CommandEntry{") +
                           (remote ? "OriginKind::Remote, " : "OriginKind::Local, ") +
                           (remote ? cpp_literal(entry.remote_pattern) : std::string("{}")) + ", " +
                           emit.names(entry.windows) + ", " + emit.names(entry.webviews) + ", " +
                           (entry.scope_id ? "std::optional<std::uint32_t>{" +
                                                 std::to_string(*entry.scope_id) + "U}"
                                           : std::string("std::nullopt")) +
                           "}");
    }
    std::string name =
        emit.array("CommandEntry", "kEntries" + std::to_string(shared.size()), elements);
    shared.emplace(entries, name);
    return name;
}

std::string command_keys(Emitter& emit, std::map<std::vector<EntryDef>, std::string>& shared,
                         const std::string& name, const CommandMap& commands) {
    std::vector<std::string> elements;
    for (const auto& [command, entries] : commands) {
        elements.push_back("CommandKey{" + cpp_literal(command) + ", " +
                           entry_list(emit, shared, entries) + "}");
    }
    return emit.array("CommandKey", name, elements);
}

constexpr std::string_view kUsings =
    "using runtime::acl::CommandEntry;\n"
    "using runtime::acl::CommandKey;\n"
    "using runtime::acl::CommandScope;\n"
    "using runtime::acl::GlobalScope;\n"
    "using runtime::acl::Manifest;\n"
    "using runtime::acl::OriginKind;\n"
    "using runtime::acl::Permission;\n"
    "using runtime::acl::PermissionSet;\n"
    "using runtime::acl::ResolvedTable;\n"
    "using runtime::acl::ScopeEntries;\n\n";

std::string set_literal(Emitter& emit, const PermissionSetDef& set) {
    return "PermissionSet{" + cpp_literal(set.identifier) + ", " + cpp_literal(set.description) +
           ", " + emit.names(set.members) + "}";
}

}  // namespace

std::string render_manifests(std::span<const ManifestDef> manifests) {
    Emitter emit;
    std::vector<std::string> manifest_elements;
    std::size_t index = 0;
    for (const ManifestDef& manifest : manifests) {
        std::vector<std::string> permissions;
        for (const PermissionDef& permission : manifest.permissions) {
            permissions.push_back("Permission{" + cpp_literal(permission.identifier) + ", " +
                                  emit.names(permission.commands_allow) + ", " +
                                  emit.names(permission.commands_deny) + ", " +
                                  emit.scope(permission.scope) + "}");
        }
        std::vector<std::string> sets;
        for (const PermissionSetDef& set : manifest.sets)
            sets.push_back(set_literal(emit, set));

        const std::string suffix = std::to_string(index++);
        const std::string permissions_name =
            emit.array("Permission", "kPermissions" + suffix, permissions);
        const std::string sets_name = emit.array("PermissionSet", "kSets" + suffix, sets);
        manifest_elements.push_back("Manifest{" + cpp_literal(manifest.key) + ", " +
                                    set_literal(emit, manifest.default_set) + ", " +
                                    permissions_name + ", " + sets_name + "}");
    }
    const std::string manifests_name = emit.array("Manifest", "kManifests", manifest_elements);

    std::ostringstream out;
    out << "// Generated by acl_gen from the built-in plugins' command lists. Do not edit.\n"
        << "#include <span>\n#include <string_view>\n\n#include \"runtime/acl.hpp\"\n\n"
        << "namespace {\n\n"
        << kUsings << emit.prelude() << "\n}  // namespace\n\n"
        << "std::span<const runtime::acl::Manifest> runtime::acl::builtin_manifests() {\n"
        << "    return " << (manifests_name == "{}" ? "{}" : manifests_name) << ";\n}\n";
    return out.str();
}

std::string render_resolved(const ResolvedDef& resolved, std::string_view origin) {
    Emitter emit;
    std::map<std::vector<EntryDef>, std::string> shared_entries;
    const std::string allowed = command_keys(emit, shared_entries, "kAllowed", resolved.allowed);
    const std::string denied = command_keys(emit, shared_entries, "kDenied", resolved.denied);

    std::vector<std::string> command_scopes;
    for (const auto& [id, scope] : resolved.command_scopes) {
        command_scopes.push_back("CommandScope{" + std::to_string(id) + "U, " + emit.scope(scope) +
                                 "}");
    }
    const std::string command_scopes_name =
        emit.array("CommandScope", "kCommandScopes", command_scopes);

    std::vector<std::string> global_scopes;
    for (const auto& [plugin, scope] : resolved.global_scopes) {
        global_scopes.push_back("GlobalScope{" + cpp_literal(plugin) + ", " + emit.scope(scope) +
                                "}");
    }
    const std::string global_scopes_name =
        emit.array("GlobalScope", "kGlobalScopes", global_scopes);

    std::ostringstream out;
    out << "// Generated by acl_gen from " << origin << ". Do not edit.\n"
        << "#include <cstdint>\n#include <optional>\n#include <string_view>\n\n"
        << "#include \"generated.hpp\"\n#include \"runtime/acl.hpp\"\n\n"
        << "namespace {\n\n"
        << kUsings << emit.prelude() << "\n"
        << "constexpr ResolvedTable kResolvedTable{" << allowed << ", " << denied << ", "
        << command_scopes_name << ", " << global_scopes_name << ", "
        << (resolved.has_app_manifest ? "true" : "false") << "};\n\n"
        << "}  // namespace\n\n"
        << "const runtime::acl::ResolvedTable& generated::resolved_table() { return "
           "kResolvedTable; }\n";
    return out.str();
}

}  // namespace runtime::acl::buildtime
