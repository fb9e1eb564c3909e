// CPU time used by a program and its helper processes. Unlike wall time it barely moves when
// other work shares the machine, so it shows a program's own cost even on a busy machine.
#pragma once

#include <sys/types.h>

namespace process_bench {

// User + system time of `root`'s process tree so far, in milliseconds (10 ms steps per process;
// threads that have ended still count).
double tree_cpu_ms(pid_t root);
// The same for one process.
double process_cpu_ms(pid_t pid);

}  // namespace process_bench
