// The memory of a program and the helper processes it started (WebKit's web and network
// processes), read from /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace process_bench {

struct ProcessMemory {
    pid_t pid = 0;
    std::string name;            // /proc/<pid>/comm
    std::uint64_t rss_kib = 0;   // VmRSS
    std::uint64_t anon_kib = 0;  // RssAnon: VmRSS less the pages of mapped files and shared memory
    std::uint64_t pss_kib = 0;   // Pss from smaps_rollup: shared pages split between their users
};

// `root` and every process that descends from it or shares its process group.
std::vector<pid_t> process_tree(pid_t root);
std::vector<ProcessMemory> tree_memory(pid_t root);

}  // namespace process_bench
