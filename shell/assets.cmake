# Generated at build time: the asset table from the front-end folder (../src) and the window
# icon raster from the first image of icons/icon.ico. Both host tools come from tools/, or from
# the imported host-tools file in a cross build.
set(zemtora_frontend_dir ${PROJECT_SOURCE_DIR}/src)
file(GLOB_RECURSE zemtora_frontend_files CONFIGURE_DEPENDS ${zemtora_frontend_dir}/*)
set(zemtora_asset_table_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/asset_table.cpp)
add_custom_command(
  OUTPUT ${zemtora_asset_table_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND asset_gen ${zemtora_frontend_dir} ${zemtora_asset_table_cpp}
  DEPENDS asset_gen ${zemtora_frontend_files}
  COMMENT "Compressing the front-end folder into the asset table"
  VERBATIM)

set(zemtora_icon_ico ${CMAKE_CURRENT_SOURCE_DIR}/icons/icon.ico)
set(zemtora_window_icon_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/window_icon.cpp)
add_custom_command(
  OUTPUT ${zemtora_window_icon_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND icon_raster_gen ${zemtora_icon_ico} ${zemtora_window_icon_cpp}
  DEPENDS icon_raster_gen ${zemtora_icon_ico}
  COMMENT "Decoding the window icon raster from icon.ico"
  VERBATIM)

target_sources(zemtora_app PRIVATE ${zemtora_asset_table_cpp} ${zemtora_window_icon_cpp})
