// Where the end-to-end tests find what the build made and the pages they serve.
#pragma once

#include <string>

namespace e2e {

std::string zemtora_binary();         // the real program
std::string test_app();               // the test application built from the same runtime
std::string no_file_locks_library();  // preloaded to stand for a filesystem that refuses locks
std::string hosted_dir();             // the loopback "hosted app"'s pages
std::string artefacts_dir();          // screenshots and other files a person may want to look at

}  // namespace e2e
