# Libraries from Debian. Cross builds bring their own (see cmake/toolchain-mingw.cmake).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.10 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  add_library(zemtora::brotlidec ALIAS PkgConfig::BROTLIDEC)
else()
  # Windows edition. Nothing from the host's include or library folders enters the target's paths:
  # nlohmann-json (headers only) gets a build-tree include folder that holds only its own headers,
  # and the Brotli decoder is cross-compiled from Debian's source package into the build tree.
  set(ZEMTORA_DEPS_DIR ${PROJECT_BINARY_DIR}/deps)

  set(json_headers /usr/include/nlohmann)
  if(NOT EXISTS ${json_headers}/json.hpp)
    message(FATAL_ERROR "nlohmann-json headers not found in ${json_headers} (install nlohmann-json3-dev)")
  endif()
  file(MAKE_DIRECTORY ${ZEMTORA_DEPS_DIR}/json/include)
  if(NOT EXISTS ${ZEMTORA_DEPS_DIR}/json/include/nlohmann)
    file(CREATE_LINK ${json_headers} ${ZEMTORA_DEPS_DIR}/json/include/nlohmann SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ZEMTORA_DEPS_DIR}/json/include)

  set(brotli_dir ${ZEMTORA_DEPS_DIR}/brotli)
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-brotli-windows ${brotli_dir}
    RESULT_VARIABLE brotli_result)
  if(NOT brotli_result EQUAL 0)
    message(FATAL_ERROR "scripts/build-brotli-windows failed (${brotli_result})")
  endif()
  add_library(zemtora::brotlidec STATIC IMPORTED)
  set_target_properties(zemtora::brotlidec PROPERTIES
    IMPORTED_LOCATION ${brotli_dir}/lib/libbrotlidec.a
    INTERFACE_INCLUDE_DIRECTORIES ${brotli_dir}/include)
endif()
