# Libraries from Debian. Cross builds bring their own (see cmake/toolchain-mingw.cmake).
find_package(nlohmann_json 3.10 REQUIRED)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(zemtora::brotlidec ALIAS PkgConfig::BROTLIDEC)
endif()
