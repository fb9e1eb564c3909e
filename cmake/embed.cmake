# embed_text(<target> <symbol> <file>): compiles <file> into <target> as
# `extern const std::string_view <symbol>` in namespace `embedded`.
function(embed_text target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND text_embed "${symbol}" "${abs}" "${out}"
    DEPENDS text_embed "${abs}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  # The custom target makes the rule visible when <target> lives in another directory.
  add_custom_target(embed_${symbol} DEPENDS "${out}")
  add_dependencies(${target} embed_${symbol})
  target_sources(${target} PRIVATE "${out}")
endfunction()

# Collects host tool targets so a cross build can import them.
function(zemtora_host_tool target)
  set_property(GLOBAL APPEND PROPERTY ZEMTORA_HOST_TOOL_TARGETS ${target})
endfunction()
