// WebKitGTK links flite's cmu_time_awb speech voice, a library of 31,000 exported data tables
// that refer to one another through the symbol table. At every start the dynamic loader looks
// each of those references up in every library ahead of the voice in the process's load order;
// where the engine puts it, about 60 libraries in, that is 8 ms before `main`, in this program and
// in each of the engine's processes (the page's process spends it between its start and the first
// paint). With the voice first, right after the program, each reference is found at the first
// library it looks in.
//
// This program names the voice first when it is linked (runtime/src/platform/gtk/CMakeLists.txt,
// only where the engine links it). The engine's processes run the engine's own programs, so
// `put_engine_voice_first_in_engine_processes` has the loader load it first there: the voice's
// path ahead of the user's own LD_PRELOAD. It is the file those processes load anyway, and it
// defines no name that another library loaded at the start defines (checked against all 169 with
// WebKitGTK 2.50 on Debian 12; what loads later comes after it either way), so the order changes
// no binding, only the time. Programs this program starts for the user get LD_PRELOAD as the user
// had it.
#pragma once

namespace runtime::gtk {

// Call on the main thread before the engine starts, while no other thread reads the environment.
void put_engine_voice_first_in_engine_processes();

}  // namespace runtime::gtk
