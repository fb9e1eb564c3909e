/*
 * Finds the processes that belong to a program and reads their memory figures from /proc.
 * process_tree takes one snapshot of parents and groups and works out the members from it;
 * tree_memory then opens the files of each member, so a process that ends in between is still
 * listed, with an empty name or zeros.
 */
#include "process_memory.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace process_bench {
namespace {

struct StatLine {
    pid_t parent = 0;
    pid_t group = 0;
};

// Fields 4 and 5 of /proc/<pid>/stat, read after the last ')' since the name may hold spaces.
bool read_stat(pid_t pid, StatLine& out) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text))
        return false;
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    return static_cast<bool>(rest >> state >> out.parent >> out.group);
}

// Returns 0 when the file cannot be read or has no line starting with the key. stoull skips the
// blanks after the key and stops before the unit, so "VmRSS:   2048 kB" gives 2048.
std::uint64_t kib_field(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0)
            return std::stoull(line.substr(key.size()));
    }
    return 0;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::map<pid_t, StatLine> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        StatLine stat;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (read_stat(pid, stat))
            all[pid] = stat;
    }
    std::set<pid_t> members;
    if (all.contains(root))
        members.insert(root);
    // The group also catches a helper whose own parent has ended, which the search by parent below
    // would miss.
    for (const auto& [pid, stat] : all) {
        if (stat.group == root)
            members.insert(pid);
    }
    // A child can come before its parent in pid order, so passes repeat until one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, stat] : all) {
            if (members.contains(stat.parent) && members.insert(pid).second)
                grew = true;
        }
    }
    return {members.begin(), members.end()};
}

std::vector<ProcessMemory> tree_memory(pid_t root) {
    std::vector<ProcessMemory> out;
    for (const pid_t pid : process_tree(root)) {
        const std::string base = "/proc/" + std::to_string(pid);
        ProcessMemory memory;
        memory.pid = pid;
        std::ifstream comm(base + "/comm");
        std::getline(comm, memory.name);
        memory.rss_kib = kib_field(base + "/status", "VmRSS:");
        memory.anon_kib = kib_field(base + "/status", "RssAnon:");
        memory.pss_kib = kib_field(base + "/smaps_rollup", "Pss:");
        out.push_back(std::move(memory));
    }
    return out;
}

}  // namespace process_bench
