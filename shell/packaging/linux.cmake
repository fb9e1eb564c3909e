# What `cmake --install` lays out beside bin/zemtora on Linux, by the freedesktop conventions:
# the desktop entry, the icons in the hicolor theme and the AppStream metadata, each named by the
# identifier; and the documents a Debian package carries (copyright, changelog, manual page).
if(NOT ZEMTORA_PLATFORM STREQUAL "gtk")
  return()
endif()

include(GNUInstallDirs)
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR}/linux)
set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)

execute_process(COMMAND date -u -R -d "${ZEMTORA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE ZEMTORA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${packaging_dir}/com.zemtora.desktop.desktop.in
               ${packaging_out}/${ZEMTORA_IDENTIFIER}.desktop @ONLY)
configure_file(${packaging_dir}/com.zemtora.desktop.metainfo.xml.in
               ${packaging_out}/${ZEMTORA_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${packaging_dir}/changelog.in ${packaging_out}/changelog @ONLY)

# Debian keeps changelogs and manual pages compressed with gzip -9n (no name, no time stamp).
set(compressed ${packaging_out}/changelog.gz ${packaging_out}/zemtora.1.gz)
add_custom_command(
  OUTPUT ${compressed}
  COMMAND gzip -9n -c ${packaging_out}/changelog > ${packaging_out}/changelog.gz
  COMMAND gzip -9n -c ${packaging_dir}/zemtora.1 > ${packaging_out}/zemtora.1.gz
  DEPENDS ${packaging_out}/changelog ${packaging_dir}/zemtora.1
  COMMENT "Compressing the changelog and the manual page"
  VERBATIM)
add_custom_target(zemtora_packaging_docs ALL DEPENDS ${compressed})

install(FILES ${packaging_out}/${ZEMTORA_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_out}/${ZEMTORA_IDENTIFIER}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The theme's folders are named by pixel size; 128x128@2x.png is the 256-pixel drawing.
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(pair "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET pair 0 file)
  list(GET pair 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/shell/icons/${file}
          DESTINATION ${hicolor}/${size}/apps RENAME ${ZEMTORA_IDENTIFIER}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/shell/icons/source/zemtora.svg
        DESTINATION ${hicolor}/scalable/apps RENAME ${ZEMTORA_IDENTIFIER}.svg)

install(FILES ${packaging_dir}/copyright ${packaging_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${packaging_out}/zemtora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
