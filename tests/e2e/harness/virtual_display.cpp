/*
 * Runs Xvfb as a child process and learns its display number through a pipe, which also serves as
 * the signal that it is ready. The constructor blocks until that number arrives, and the
 * destructor ends the process. display() keeps one instance for the life of the program.
 */
#include "virtual_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace e2e {

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Xvfb picks a free display number and writes it to -displayfd once it accepts clients.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                     "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int error = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child now has its own copy of the write end. If this one stayed open, the read below
    // would never see end of file when Xvfb exits without reporting, and would block forever.
    close(fds[1]);
    if (error != 0)
        throw std::runtime_error("cannot start Xvfb (is the xvfb package installed?)");

    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not report a display");
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waits for the process to be gone and reaps it, so no zombie remains.
        waitpid(pid_, nullptr, 0);
    }
}

const VirtualDisplay& display() {
    static const VirtualDisplay instance;
    // A static as well, so DISPLAY is set once, after instance has its name.
    static const bool exported = setenv("DISPLAY", instance.name().c_str(), 1) == 0;
    (void)exported;
    return instance;
}

}  // namespace e2e
