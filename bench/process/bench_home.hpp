// What every whole-process benchmark sets up around the program it runs: a scratch home for its
// profile, the environment that points the program there, its end, and an idle machine between
// runs.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {
class ChildProcess;
class X11Client;
}  // namespace e2e

namespace process_bench {

// A benchmark's command line: `--flag value` pairs, each flag bound to the option it sets.
class Flags {
public:
    // `--flag N`, a whole number no smaller than `minimum`.
    Flags& number(std::string flag, int& value, int minimum);
    Flags& text(std::string flag, std::string& value);

    // Sets the options named on the command line. A flag without a value, an unknown flag or a
    // number that is not one (or is too small) is written to stderr and gives false.
    [[nodiscard]] bool parse(int argc, char** argv) const;

private:
    struct Binding {
        std::string flag;
        int* number = nullptr;
        int minimum = 0;
        std::string* text = nullptr;
    };
    std::vector<Binding> bindings_;
};

// A folder of its own under the temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);  // e.g. "soak-bench"
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

// HOME and the XDG folders inside `home` (its runtime folder made, private to the user), on
// `display`.
std::map<std::string, std::string> home_environment(const std::string& home,
                                                    const std::string& display);

// Closes the program's window titled `title` as a window manager does, ends the program if it does
// not end by itself, and waits until its helper processes are gone.
void end_program(e2e::X11Client& x11, const std::string& title, e2e::ChildProcess& program);

// Waits until `root` and its helper processes are gone, killing what is left after 10 s, so the
// next run starts on an idle machine.
void wait_gone(pid_t root);

// The 1-minute load average: other work on the machine shows up in every wall-time figure.
double load_average();

}  // namespace process_bench
