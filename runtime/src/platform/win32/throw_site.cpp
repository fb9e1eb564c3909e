#include "app/throw_site.hpp"

namespace runtime::platform {

// The Windows edition has no console for the report to reach and keeps no throw record here.
std::string_view throw_site(char* /*buffer*/, std::size_t /*size*/) {
    return {};
}

}  // namespace runtime::platform
