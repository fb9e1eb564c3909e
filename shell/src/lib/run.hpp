#pragma once

namespace zemtora {

// Assembles the application from its compiled-in parts and runs it. Never returns: the process
// ends with 0 when the last window closes and with 101 on a fatal error.
[[noreturn]] void run();

}  // namespace zemtora
