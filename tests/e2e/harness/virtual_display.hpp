// A private X server (Xvfb) for one test binary.
#pragma once

#include <sys/types.h>

#include <string>

namespace e2e {

class VirtualDisplay {
public:
    VirtualDisplay();  // starts Xvfb and waits until it accepts clients
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] const std::string& name() const { return name_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The one display of this test binary, started on first use; also exported as DISPLAY.
const VirtualDisplay& display();

}  // namespace e2e
