# Compilations go through ccache when it is installed (scripts/cache-env.sh points it at a cache
# outside the clone, with the clone as its base folder, so that every clone on a machine shares it).
# A launcher given on the command line is kept; -DZEMTORA_CCACHE=OFF compiles without.
option(ZEMTORA_CCACHE "Compile through ccache when it is installed" ON)
if(ZEMTORA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(ZEMTORA_CCACHE_PROGRAM ccache)
  if(ZEMTORA_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${ZEMTORA_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ZEMTORA_CCACHE_PROGRAM})
  endif()
endif()
