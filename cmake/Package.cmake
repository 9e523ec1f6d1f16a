# The delivered tree as a Debian package and as a tarball (CPack):
#
#   cmake --build BUILD --target package
#
# gives BUILD/tevro-corvane_<version>_<arch>.deb and
# BUILD/tevro-corvane-<version>-linux-<processor>.tar.gz. <version> is the
# version line's Mainversion-Subversion (version.txt). Both hold the same tree,
# under /usr in the package and under the tarball's top directory:
#
#   lib/tevro-corvane/bin/tevro-corvane     the program, with its two pictures
#   lib/tevro-corvane/version.txt, locale/  beside bin/, reached with "../"
#   lib/tevro-corvane/l-tevro-server_VER/   the delivered default setup package
#   lib/tevro-corvane/keys/                 the trusted keyring (Keyring.cmake)
#   lib/tevro-corvane/installed-tree        marks the tree as installed: runs
#                                           work in a per-user working tree
#   bin/tevro-corvane                       link to the program
#   share/applications, share/metainfo, share/icons/hicolor, share/man,
#   share/doc (with the README and the sample answers file in examples/)
#
# (Debian reserves /opt for add-on software that is not packaged; a package
# keeps its private tree in /usr/lib/<package>.)

set(TEVRO_PACKAGE_MAINTAINER "tevro-Corvane developers <corvane@tevro.example.org>"
    CACHE STRING "Maintainer field of the Debian package (name <address>)")
set(TEVRO_HOMEPAGE_URL "https://tevro.example.org/corvane/"
    CACHE STRING "Home page of the wizard, named by the package and the AppStream description")
set(TEVRO_SCREENSHOT_URL "${TEVRO_HOMEPAGE_URL}docs/welcome.png"
    CACHE STRING "Published copy of docs/welcome.png, named by the AppStream description")
set(TEVRO_DEVELOPER_NAME "tevro" CACHE STRING "Developer named by the AppStream description")
if(NOT TEVRO_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TEVRO_PACKAGE_MAINTAINER must read \"Name <address>\", not \"${TEVRO_PACKAGE_MAINTAINER}\"")
endif()

# A try-out build (tools/package.sh --try: the demo setup package and a key
# nobody holds) says so in its version, "~try" (which sorts before the
# release of the same version), and in its description.
option(TEVRO_TRY_OUT "Mark the package and the tarball as a try-out build (tools/package.sh --try)" OFF)
set(TEVRO_PACKAGE_RELEASE "${TEVRO_SUBVERSION}")
if(TEVRO_TRY_OUT)
  set(TEVRO_PACKAGE_RELEASE "${TEVRO_SUBVERSION}~try")
endif()
set(TEVRO_PACKAGE_VERSION "${PROJECT_VERSION}-${TEVRO_PACKAGE_RELEASE}")
set(TEVRO_INSTALL_TREE lib/tevro-corvane)
set(TEVRO_INSTALLED_TREE /usr/${TEVRO_INSTALL_TREE})
set(_pkg ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${_pkg})

# The release date as the changelog writes it (RFC 2822), computed from the
# date alone so that the build does not depend on the clock.
if(NOT TEVRO_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "TEVRO_RELEASE_DATE must read YYYY-MM-DD, not \"${TEVRO_RELEASE_DATE}\"")
endif()
math(EXPR _y "${CMAKE_MATCH_1}")
math(EXPR _m "${CMAKE_MATCH_2}")
math(EXPR _d "${CMAKE_MATCH_3}")
if(_m LESS_EQUAL 2)
  math(EXPR _y "${_y} - 1")
endif()
math(EXPR _era "${_y} / 400")
math(EXPR _yoe "${_y} - ${_era} * 400")
math(EXPR _mp "(${_m} + 9) % 12")
math(EXPR _doy "(153 * ${_mp} + 2) / 5 + ${_d} - 1")
math(EXPR _doe "${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + ${_doy}")
math(EXPR _release_epoch "(${_era} * 146097 + ${_doe} - 719468) * 86400")
set(_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${_release_epoch})
string(TIMESTAMP TEVRO_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${_saved_epoch}")

configure_file(${CMAKE_SOURCE_DIR}/packaging/org.example.tevro.corvane.metainfo.xml.in
               ${_pkg}/org.example.tevro.corvane.metainfo.xml @ONLY)
set(TEVRO_DOC_DIR /usr/share/doc/tevro-corvane)
configure_file(${CMAKE_SOURCE_DIR}/packaging/tevro-corvane.1.in ${_pkg}/tevro-corvane.1 @ONLY)
file(WRITE ${_pkg}/changelog.Debian
  "tevro-corvane (${TEVRO_PACKAGE_VERSION}) stable; urgency=medium\n\n"
  "  * tevro-Corvane ${TEVRO_PACKAGE_VERSION}.\n\n"
  " -- ${TEVRO_PACKAGE_MAINTAINER}  ${TEVRO_RELEASE_DATE_RFC2822}\n")
file(CREATE_LINK ../${TEVRO_INSTALL_TREE}/bin/tevro-corvane ${_pkg}/tevro-corvane SYMBOLIC)
file(WRITE ${_pkg}/installed-tree
  "This tree is an installed copy of tevro-Corvane: the program changes nothing in it.\n"
  "Its runs work in a tree of the user's own, ~/.cache/tevro-corvane (see tevro-corvane(1)).\n")

# Built files: compressed changelog and manual page, the menu icons made from
# the page background, and a clean copy of the default setup package (the
# staged one may hold what runs from the build tree wrote into it).
find_program(TEVRO_GZIP gzip REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TEVRO_ICON_SIZES 16 22 24 32 48 64 128 256)
set(_icons_stamp ${_pkg}/icons.stamp)
set(_tree_stamp ${_pkg}/tree.stamp)
add_custom_command(OUTPUT ${_pkg}/changelog.Debian.gz ${_pkg}/tevro-corvane.1.gz
  COMMAND ${TEVRO_GZIP} -9nkf ${_pkg}/changelog.Debian ${_pkg}/tevro-corvane.1
  DEPENDS ${_pkg}/changelog.Debian ${_pkg}/tevro-corvane.1
  COMMENT "Compressing the changelog and the manual page"
  VERBATIM)
add_custom_command(OUTPUT ${_icons_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_pkg}/icons
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/images/make-icons.py
          ${CMAKE_SOURCE_DIR}/images/tevrobeemix.png ${_pkg}/icons ${TEVRO_ICON_SIZES}
  COMMAND ${CMAKE_COMMAND} -E touch ${_icons_stamp}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/images/make-icons.py ${CMAKE_SOURCE_DIR}/tools/images/make-images.py
          ${CMAKE_SOURCE_DIR}/images/tevrobeemix.png ${CMAKE_SOURCE_DIR}/images/tevrobeemix@2x.png
  COMMENT "Making the menu icons"
  VERBATIM)
add_custom_command(OUTPUT ${_tree_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_default_package} -DSTAGE=${_pkg}/tree
          -DWORK=${_pkg}/tree-work -P ${CMAKE_SOURCE_DIR}/cmake/PackageTree.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_tree_stamp}
  DEPENDS ${_default_package_deps} ${CMAKE_SOURCE_DIR}/cmake/StagePackage.cmake
          ${CMAKE_SOURCE_DIR}/cmake/PackageTree.cmake
  COMMENT "Copying the default setup package for the package"
  VERBATIM)
add_custom_target(tevro_package_files ALL
  DEPENDS ${_pkg}/changelog.Debian.gz ${_pkg}/tevro-corvane.1.gz ${_icons_stamp} ${_tree_stamp})
add_dependencies(tevro_package_files tevro_stage_package)

# Install rules: the program tree, then the desktop integration.
install(TARGETS tevro-corvane RUNTIME DESTINATION ${TEVRO_INSTALL_TREE}/bin)
install(FILES ${TEVRO_IMAGES} DESTINATION ${TEVRO_INSTALL_TREE}/bin)
install(FILES ${TEVRO_STAGE_DIR}/version.txt ${_pkg}/installed-tree DESTINATION ${TEVRO_INSTALL_TREE})
install(FILES ${TEVRO_PO_FILES} DESTINATION ${TEVRO_INSTALL_TREE}/locale)
install(DIRECTORY ${_pkg}/tree/ DESTINATION ${TEVRO_INSTALL_TREE} USE_SOURCE_PERMISSIONS)
get_filename_component(_keyring_dir_in_tree ${TEVRO_KEYRING_IN_TREE} DIRECTORY)
install(FILES ${TEVRO_STAGED_KEYRING} DESTINATION ${TEVRO_INSTALL_TREE}/${_keyring_dir_in_tree}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${_pkg}/tevro-corvane DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tevro-corvane.desktop DESTINATION share/applications)
install(FILES ${_pkg}/org.example.tevro.corvane.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${_pkg}/icons/hicolor DESTINATION share/icons)
install(FILES ${_pkg}/tevro-corvane.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${_pkg}/changelog.Debian.gz ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION share/doc/tevro-corvane)
install(FILES ${CMAKE_SOURCE_DIR}/docs/tevro-answers.sample.conf DESTINATION share/doc/tevro-corvane/examples)
install(FILES ${CMAKE_SOURCE_DIR}/docs/tevro-corvane-events.schema.json DESTINATION share/doc/tevro-corvane)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
        RENAME tevro-corvane)

# CPack: the Debian package and the tarball.
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME tevro-corvane)
set(CPACK_PACKAGE_VENDOR "${TEVRO_DEVELOPER_NAME}")
set(CPACK_PACKAGE_CONTACT "${TEVRO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${TEVRO_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installation wizard for the tevro-server")
set(_try_out_note "")
if(TEVRO_TRY_OUT)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installation wizard for the tevro-server (try-out build)")
  set(_try_out_note "This is a TRY-OUT BUILD, not a release: it delivers the demo setup package,
whose script installs nothing, and trusts a throw-away signing key made for
this build alone, whose secret part was removed; it installs no server.
")
endif()
set(CPACK_PACKAGE_DESCRIPTION
  "${_try_out_note}tevro-Corvane is the graphical installation wizard of the tevro-server.
A system administrator starts it on the desktop of the machine that is to
become the server. It asks its questions page by page (language, setup type,
distribution, repositories, channel, server options, DHCP network data, admin
user and address), shows an overview, asks once for the root or sudo password
and then installs the server unattended: it fetches the tevro-script
interpreter and the newest setup package, falls back to the setup package
delivered with it, runs the setup script and reports the verdict together
with the places of the log files. Its pages speak German, English, Spanish
and French.")
set(CPACK_PACKAGE_FILE_NAME "tevro-corvane-${TEVRO_PACKAGE_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${TEVRO_PACKAGE_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TEVRO_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Depends: the outside programs without which no installation runs (gpgv
# checks the signatures of the downloads; sudo is the password page's first
# choice). tar and gzip are essential packages, which Debian asks to name with
# a version when a package depends on them: the versions are those of
# Debian 12.
# Recommends: lsb_release, the first way of detecting the distribution
# (/etc/os-release is the second), and the toolkit's own translations (the
# buttons of message boxes, the text fields' menu).
# Suggests: NetworkManager, whose nmcli offers the network page its values.
# On a server it would bring ModemManager, wpasupplicant and their services;
# without it the page shows its sample values and says so.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "wget, cpio, gzip (>= 1.12), tar (>= 1.34), sudo, gpgv")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lsb-release, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
