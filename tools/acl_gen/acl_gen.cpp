// acl_gen manifests <out.cpp>
//   Writes the built-in plugins' permission manifests (runtime::acl::builtin_manifests()).
// acl_gen resolve <capability.json>... <out.cpp>
//   Resolves the capabilities against those manifests and writes the command table
//   (generated::resolved_table()). An unknown permission fails the build.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "acl/buildtime/capability.hpp"
#include "acl/buildtime/codegen.hpp"
#include "acl/buildtime/resolution.hpp"
#include "plugins/builtin_manifests.hpp"

namespace {

namespace buildtime = runtime::acl::buildtime;

// Exit code 2 marks a bad command line; fail() returns 1 for errors met while doing the work.
int usage() {
    std::cerr << "usage: acl_gen manifests <out.cpp>\n"
                 "       acl_gen resolve <capability.json>... <out.cpp>\n";
    return 2;
}

// Returns the exit code, so a caller can report and leave in one `return fail(...)`.
int fail(const std::string& message) {
    std::cerr << "acl_gen: " << message << "\n";
    return 1;
}

// Writes `text` unless the file already holds it, so that unchanged output rebuilds nothing.
int write_file(const std::string& path, const std::string& text) {
    {
        // The inner block closes this reader before the same path is opened again for truncation.
        // A missing file just fails the test below and is then written.
        std::ifstream existing(path, std::ios::binary);
        if (existing && std::string(std::istreambuf_iterator<char>(existing), {}) == text)
            return 0;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test matters: buffered text may reach the disk only here, and a failed
    // close sets the state that the return reads.
    out.close();
    return out ? 0 : fail("cannot write " + path);
}

// Stops at the first unreadable or invalid capability. The output is touched only after everything
// has resolved, so a failed run leaves the previous one as it was.
int resolve(const std::vector<std::string>& inputs, const std::string& output) {
    std::vector<buildtime::Capability> capabilities;
    std::string names;
    for (const std::string& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return fail("cannot read " + path);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        auto capability = buildtime::parse_capability(text);
        if (!capability)
            return fail(path + ": " + capability.error().message);
        capability->source = path;
        capabilities.push_back(std::move(*capability));
        // Bare file names only: "caps/a.json" and "caps/b.json" give "a.json, b.json", so the
        // directory does not reach this list.
        names += (names.empty() ? "" : ", ") + std::filesystem::path(path).filename().string();
    }
    const std::vector<buildtime::ManifestDef> manifests = runtime::plugins::builtin_manifest_defs();
    auto resolved = buildtime::resolve(manifests, capabilities);
    if (!resolved)
        return fail(resolved.error().message);
    return write_file(output, buildtime::render_resolved(*resolved, names));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "manifests") {
        return write_file(args[1],
                          buildtime::render_manifests(runtime::plugins::builtin_manifest_defs()));
    }
    // With `resolve a.json b.json out.cpp` the middle arguments are the inputs and the last is the
    // output.
    if (args.size() >= 3 && args[0] == "resolve") {
        return resolve({args.begin() + 1, args.end() - 1}, args.back());
    }
    return usage();
}
