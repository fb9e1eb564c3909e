// The build's absolute paths are compiled into this file alone, so the compiler cache serves every
// test source to another clone.
#include "build_paths.hpp"

namespace e2e {

std::string zemtora_binary() {
    return ZEMTORA_BINARY;
}
std::string test_app() {
    return E2E_TEST_APP;
}
std::string no_file_locks_library() {
    return E2E_NO_FILE_LOCKS;
}
std::string hosted_dir() {
    return E2E_HOSTED_DIR;
}
std::string artefacts_dir() {
    return E2E_ARTEFACTS_DIR;
}

}  // namespace e2e
