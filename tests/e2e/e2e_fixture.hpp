// Shared set-up of the end-to-end tests: a private display, a scratch home and the loopback
// server standing in for the hosted application.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "build_paths.hpp"
#include "child_process.hpp"
#include "loopback_server.hpp"
#include "virtual_display.hpp"
#include "x11_client.hpp"

namespace e2e {

using namespace std::chrono_literals;

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd() : home_(make_home()), x11_(display().name()) {}
    ~EndToEnd() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // HOME and the XDG folders point into a scratch folder, so every run starts from nothing.
    [[nodiscard]] std::map<std::string, std::string> environment() const {
        return {{"HOME", home_},
                {"XDG_DATA_HOME", home_ + "/data"},
                {"XDG_CACHE_HOME", home_ + "/cache"},
                {"XDG_CONFIG_HOME", home_ + "/config"},
                {"XDG_RUNTIME_DIR", home_ + "/runtime"},
                {"DISPLAY", display().name()},
                {"NO_AT_BRIDGE", "1"}};
    }

    std::unique_ptr<ChildProcess> start_test_app(const std::string& url,
                                                 const std::string& label = "main") {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{e2e::test_app(), "--url", url, "--label", label,
                                     "--launch-log", launch_log()},
            environment(), home_ + "/app");
    }

    [[nodiscard]] std::string launch_log() const { return home_ + "/launches.log"; }
    [[nodiscard]] const std::string& home() const { return home_; }

    // Closes the window the way a window manager does and waits for the process to end.
    static std::optional<int> close_and_wait(X11Client& x11, unsigned long window,
                                             ChildProcess& app) {
        x11.close(window);
        return app.wait(20s);
    }

    static std::string artefact(const std::string& name) {
        std::filesystem::create_directories(e2e::artefacts_dir());
        return std::string(e2e::artefacts_dir()) + "/" + name;
    }

    std::string home_;
    X11Client x11_;

private:
    static std::string make_home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zemtora-e2e-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (made == nullptr)
            throw std::runtime_error("mkdtemp failed");
        std::filesystem::create_directories(std::string(made) + "/runtime");
        std::filesystem::permissions(std::string(made) + "/runtime",
                                     std::filesystem::perms::owner_all);
        return made;
    }
};

}  // namespace e2e
