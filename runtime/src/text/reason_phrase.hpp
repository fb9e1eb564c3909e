// The reason phrase of an HTTP status the local origin answers with.
#pragma once

#include <string_view>

namespace runtime::text {

// The standard phrase of `status`, or "" for one the program does not answer with.
std::string_view reason_phrase(int status);

}  // namespace runtime::text
