# The Windows edition of the program: its resources, generated at build time from the
# configuration record and the icon file, the image settings it is linked with, and the post-link
# step. Only cross builds (win32) use this file.
if(NOT ZEMTORA_PLATFORM STREQUAL "win32")
  return()
endif()

enable_language(RC)

set(zemtora_resources_dir ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(zemtora_resources_rc ${zemtora_resources_dir}/resources.rc)
add_custom_command(
  OUTPUT ${zemtora_resources_rc} ${zemtora_resources_dir}/icon_group.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zemtora_resources_dir}
  COMMAND resource_script ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/windows/resources.rc.in
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/zemtora.manifest ${zemtora_resources_dir}
  DEPENDS resource_script
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/resources.rc.in
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/zemtora.manifest
          ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico
  COMMENT "Generating the executable's resource script"
  VERBATIM)
add_custom_target(zemtora_resources DEPENDS ${zemtora_resources_rc})

# zemtora_windows_executable(<target>): the image settings of the Windows edition and its
# resources. GUI subsystem 6.0, OS version 6.0, ASLR with high-entropy addresses, NX,
# terminal-server aware, 1 MiB / 4 KiB stack and heap, symbols stripped, sections nothing uses left
# out; then the post-link step clears the header checksum and the "stripped" characteristic bits
# GNU ld adds.
function(zemtora_windows_executable target)
  target_sources(${target} PRIVATE ${zemtora_resources_rc})
  add_dependencies(${target} zemtora_resources)
  target_link_options(${target} PRIVATE
    -mwindows -static -s -Wl,--gc-sections
    -Wl,--subsystem,windows:6.0
    -Wl,--major-os-version,6 -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
    -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat -Wl,--tsaware
    "SHELL:-Xlinker --stack -Xlinker 0x100000,0x1000"
    "SHELL:-Xlinker --heap -Xlinker 0x100000,0x1000")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND pe_finalize $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

zemtora_windows_executable(zemtora)
target_link_libraries(zemtora PRIVATE runtime_webview2_engine)
zemtora_ship_webview2(zemtora)

# Windows programs for the tests, which the Linux build runs under Wine (tests/windows).
option(ZEMTORA_WINDOWS_TEST_PROGRAMS "Build the Windows test programs" OFF)
if(ZEMTORA_WINDOWS_TEST_PROGRAMS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows/programs ${PROJECT_BINARY_DIR}/tests/windows/programs)
endif()
