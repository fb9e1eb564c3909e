/*
 * Runs a program in a process group of its own, with a merged environment and its output sent to
 * files, and reaps it afterwards. The constructor spawns the child and keeps its pid; wait() polls
 * for its end and stores the result in status_, which tells the destructor whether the child still
 * has to be reaped. The output getters read the files afresh on each call, so they can also be
 * used while the child runs.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           const std::map<std::string, std::string>& env,
                           const std::string& output_prefix)
    : prefix_(output_prefix) {
    // The map holds one value per name, so an entry of env replaces the inherited one instead of
    // standing beside it.
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            merged[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : env)
        merged[key] = value;
    std::vector<std::string> env_text;
    for (const auto& [key, value] : merged)
        env_text.push_back(key + "=" + value);

    // These pointers refer to the strings in argv and env_text, which must stay unchanged until
    // posix_spawn returns; the closing null marks the end of each array.
    std::vector<char*> raw_argv;
    for (auto& arg : argv)
        raw_argv.push_back(arg.data());
    raw_argv.push_back(nullptr);
    std::vector<char*> raw_env;
    for (auto& entry : env_text)
        raw_env.push_back(entry.data());
    raw_env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (prefix_ + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (prefix_ + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its helpers go with it
    // Group 0 makes the child lead a new group whose id equals its pid, so the destructor can
    // signal the whole group through -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error =
        posix_spawn(&pid_, raw_argv[0], &actions, &attributes, raw_argv.data(), raw_env.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    if (!status_ && pid_ > 0) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    } else if (pid_ > 0) {
        kill(-pid_, SIGKILL);  // any engine helper left behind
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Exit code 3 gives 3, and death by SIGKILL (9) gives 137. The result is kept because
            // a reaped child cannot be waited for again.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // Tested after waitpid, so even a zero timeout looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ChildProcess::stderr_text() const {
    return read_file(prefix_ + ".err");
}
std::string ChildProcess::stdout_text() const {
    return read_file(prefix_ + ".out");
}

}  // namespace e2e
