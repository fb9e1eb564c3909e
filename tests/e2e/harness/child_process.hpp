// A program started for a test, with its own environment and its output in files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
public:
    // Starts `argv` with the current environment plus `env`; stdout and stderr go to
    // `output_prefix`.out / .err.
    ChildProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::string& output_prefix);
    ~ChildProcess();  // kills the process if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The exit code, or nothing if the process is still running after `timeout`. A process
    // ended by a signal reports 128 + the signal number.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    [[nodiscard]] std::string stderr_text() const;
    [[nodiscard]] std::string stdout_text() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string prefix_;
};

std::string read_file(const std::string& path);

}  // namespace e2e
