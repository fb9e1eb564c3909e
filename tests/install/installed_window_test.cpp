// The packaged program as a desktop shell meets it. Started from the unpacked Debian package
// (ZEMTORA_PACKAGE_ROOT, left by check_deb.py), its window must carry the class that the package's
// desktop entry names, so that the task bar groups the window under its launcher and shows the
// launcher's icon; and that icon name must resolve in the package's hicolor icons.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "child_process.hpp"
#include "virtual_display.hpp"
#include "x11_client.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kIdentifier = "com.zemtora.desktop";

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool in_group = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            in_group = line == "[Desktop Entry]";
        } else if (const auto equals = line.find('='); in_group && equals != std::string::npos) {
            keys[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return keys;
}

class ScratchHome {
public:
    ScratchHome() {
        std::string pattern = (fs::temp_directory_path() / "zemtora-package-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        fs::create_directories(path_ / "runtime");
        fs::permissions(path_ / "runtime", fs::perms::owner_all);
    }
    ~ScratchHome() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    [[nodiscard]] std::map<std::string, std::string> environment(const std::string& display) const {
        const std::string home = path_.string();
        return {{"HOME", home},
                {"XDG_DATA_HOME", home + "/data"},
                {"XDG_CACHE_HOME", home + "/cache"},
                {"XDG_CONFIG_HOME", home + "/config"},
                {"XDG_RUNTIME_DIR", home + "/runtime"},
                {"DISPLAY", display},
                {"NO_AT_BRIDGE", "1"}};
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(InstalledPackage, WindowClassAndIconMatchTheDesktopEntry) {
    const char* root_variable = std::getenv("ZEMTORA_PACKAGE_ROOT");
    ASSERT_NE(root_variable, nullptr) << "ZEMTORA_PACKAGE_ROOT names the unpacked package";
    const fs::path usr = fs::path(root_variable) / "usr";
    const fs::path entry_file =
        usr / "share/applications" / (std::string(kIdentifier) + ".desktop");
    ASSERT_TRUE(fs::is_regular_file(entry_file)) << entry_file;

    auto entry = desktop_entry(entry_file);
    EXPECT_EQ(entry["Name"], "Zemtora");
    EXPECT_EQ(entry["Exec"], "zemtora");
    EXPECT_EQ(entry["Categories"], "Network;");
    ASSERT_TRUE(fs::exists(usr / "bin" / entry["Exec"]));

    // The icon is named by the identifier and found in the theme at every size the artwork has.
    EXPECT_EQ(entry["Icon"], kIdentifier);
    for (const char* size : {"32x32", "128x128", "256x256"}) {
        EXPECT_TRUE(fs::is_regular_file(usr / "share/icons/hicolor" / size / "apps" /
                                        (entry["Icon"] + ".png")))
            << size;
    }
    EXPECT_TRUE(
        fs::is_regular_file(usr / "share/icons/hicolor/scalable/apps" / (entry["Icon"] + ".svg")));

    const e2e::VirtualDisplay& display = e2e::display();
    e2e::X11Client x11(display.name());
    const ScratchHome home;
    e2e::ChildProcess app({(usr / "bin/zemtora").string()}, home.environment(display.name()),
                          (home.path() / "zemtora").string());
    const auto window = x11.find_window("Zemtora", 30s);
    ASSERT_TRUE(window) << "no window titled Zemtora; stderr:\n" << app.stderr_text();

    // WM_CLASS is "instance/class". Shells match the class against StartupWMClass, and shells
    // that ignore that key match it against the desktop entry's file name.
    const std::string wm_class = x11.wm_class(*window);
    const std::string window_class = wm_class.substr(wm_class.find('/') + 1);
    EXPECT_EQ(window_class, entry["StartupWMClass"]) << "WM_CLASS " << wm_class;
    EXPECT_EQ(window_class + ".desktop", entry_file.filename().string()) << "WM_CLASS " << wm_class;

    x11.close(*window);
    EXPECT_EQ(app.wait(20s), 0);
    EXPECT_EQ(app.stderr_text(), "");
}

}  // namespace
