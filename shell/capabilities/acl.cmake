# The resolved command table, generated at build time from the capabilities in this folder.
file(GLOB zemtora_capabilities CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.json)
set(zemtora_resolved_table_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/resolved_table.cpp)
add_custom_command(
  OUTPUT ${zemtora_resolved_table_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND acl_gen resolve ${zemtora_capabilities} ${zemtora_resolved_table_cpp}
  DEPENDS acl_gen ${zemtora_capabilities}
  COMMENT "Resolving the access-control capabilities"
  VERBATIM)
target_sources(zemtora_app PRIVATE ${zemtora_resolved_table_cpp})
