# Project-wide warning set. Errors only when asked for (CI turns them on).
add_library(zemtora_warnings INTERFACE)
target_compile_options(zemtora_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(ZEMTORA_WERROR)
  target_compile_options(zemtora_warnings INTERFACE -Werror)
endif()
