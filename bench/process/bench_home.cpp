/*
 * Reads a benchmark's options, gives the program under test a throwaway home, and takes the
 * program down again between runs. A ScratchFolder has to outlive the programs whose homes lie
 * inside it, since its destructor deletes the whole tree. Ending a program escalates from a polite
 * window close to signals, and finishes in wait_gone.
 */
#include "bench_home.hpp"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "child_process.hpp"
#include "process_memory.hpp"
#include "x11_client.hpp"

namespace process_bench {

using namespace std::chrono_literals;

// Keeps a pointer to the caller's variable, which must therefore still exist when parse runs. A
// variable whose flag is not given keeps its default.
Flags& Flags::number(std::string flag, int& value, int minimum) {
    bindings_.push_back({std::move(flag), &value, minimum, nullptr});
    return *this;
}

Flags& Flags::text(std::string flag, std::string& value) {
    bindings_.push_back({std::move(flag), nullptr, 0, &value});
    return *this;
}

// Walks argv in pairs and stops at the first error; options from earlier pairs are already set by
// then.
bool Flags::parse(int argc, char** argv) const {
    for (int i = 1; i < argc; i += 2) {
        const std::string flag = argv[i];
        const auto bound = std::find_if(bindings_.begin(), bindings_.end(),
                                        [&](const Binding& each) { return each.flag == flag; });
        if (bound == bindings_.end()) {
            std::cerr << "unknown flag " << flag << "\n";
            return false;
        }
        if (i + 1 >= argc) {
            std::cerr << "missing value for " << flag << "\n";
            return false;
        }
        const std::string value = argv[i + 1];
        if (bound->text != nullptr) {
            *bound->text = value;
            continue;
        }
        int number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, number);
        // The whole value must be used up: "12x" stops at the x and is refused, as are an empty
        // value and one too large for int.
        if (error != std::errc() || stop != end || number < bound->minimum) {
            std::cerr << flag << " takes a whole number of at least " << bound->minimum << ", not "
                      << value << "\n";
            return false;
        }
        *bound->number = number;
    }
    return true;
}

ScratchFolder::ScratchFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so the pattern itself becomes the folder's path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder for " + name);
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // With an error_code, remove_all reports failures without throwing a filesystem error out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> home_environment(const std::string& home,
                                                    const std::string& display) {
    std::filesystem::create_directories(home + "/runtime");
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    return {{"HOME", home},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_RUNTIME_DIR", home + "/runtime"},
            {"DISPLAY", display},
            {"NO_AT_BRIDGE", "1"}};
}

// Allows 20 s after the close request, then 5 s after SIGTERM. The negative pid addresses a
// process group, so helpers in the program's group get the signal too.
void end_program(e2e::X11Client& x11, const std::string& title, e2e::ChildProcess& program) {
    if (auto window = x11.windows(title); !window.empty())
        x11.close(window.front());
    if (!program.wait(20s))
        kill(-program.pid(), SIGTERM);
    program.wait(5s);
    wait_gone(program.pid());
}

void wait_gone(pid_t root) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!process_tree(root).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (!process_tree(root).empty())
        kill(-root, SIGKILL);
    // No deadline here: returning means that process_tree found nothing left.
    while (!process_tree(root).empty())
        std::this_thread::sleep_for(20ms);
}

// Reads the first field of /proc/loadavg, and gives 0 if the file cannot be opened.
double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

}  // namespace process_bench
