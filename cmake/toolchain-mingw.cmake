# Cross build of the Windows edition: x86-64 Windows with mingw-w64 (posix thread model).
# Only the mingw sysroot is searched for libraries, headers and packages; host tools come from a
# Linux build of this project (ZEMTORA_HOST_TOOLS) and the two foreign libraries from the build tree
# (see cmake/dependencies.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 6.0)

set(ZEMTORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMTORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMTORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMTORA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ZEMTORA_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEMTORA_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMTORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 API level for the headers; newer functions are looked up at run time.
add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Every function and datum in a section of its own, so that the linker can leave out what nothing
# uses (--gc-sections, see shell/windows/resources.cmake).
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")

# Everything static: the program is one file that needs no mingw DLL next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
