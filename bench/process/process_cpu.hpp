// CPU time used by a program or one of its helper processes. Unlike wall time it barely moves when
// other work shares the machine, so it shows a program's own cost even on a busy machine.
#pragma once

#include <sys/types.h>

namespace process_bench {

// User + system time of one process so far, in milliseconds, in 10 ms steps; threads that have
// ended still count.
double process_cpu_ms(pid_t pid);

}  // namespace process_bench
