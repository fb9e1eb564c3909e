# How Zemtora is named and described as an installed package, and the Debian package that
# `cpack -G DEB` makes from the install rules (shell/packaging/linux.cmake adds the desktop files).
# The Windows installer is made by scripts/package-windows from the cross build's zemtora.exe.

# The identifier names the desktop entry, the icons, the AppStream component and the window's
# class (the program sets its class from the same identifier in its configuration record).
set(ZEMTORA_IDENTIFIER "com.zemtora.desktop")
set(ZEMTORA_PUBLISHER "zemtora")
set(ZEMTORA_RELEASE_DATE "2026-12-15")
set(ZEMTORA_PACKAGE_MAINTAINER "zemtora <desktop@zemtora.com>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(CPACK_PACKAGE_NAME "zemtora")
set(CPACK_PACKAGE_VENDOR "${ZEMTORA_PUBLISHER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Zemtora web application")
set(CPACK_PACKAGE_CONTACT "${ZEMTORA_PACKAGE_MAINTAINER}")
set(CPACK_GENERATOR "DEB")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_NAME "zemtora")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zemtora_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEMTORA_PACKAGE_MAINTAINER}")
# CPack puts the summary first and indents this text below it as Debian's extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zemtora opens the hosted Zemtora web application in a window of its own,
with a WebKitGTK web view whose profile keeps cookies and storage from one
start to the next. The hosted application supplies every screen and all data.")
# Runtime dependencies are computed by dpkg-shlibdeps from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking runs in the user's languages when a dictionary for them is installed; American
# English, or any Hunspell dictionary, is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
