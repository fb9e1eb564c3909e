# Installs the build into a scratch prefix and checks the layout.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -P check_layout.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/zemtora)
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/bin/zemtora" RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "bin/zemtora is not executable")
endif()
message(STATUS "installed layout is complete")
