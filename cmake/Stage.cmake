# Builds the delivered tree in the build directory:
#   stage/bin/tevro-corvane, stage/bin/tevrobeemix.png, stage/bin/dialog-information.png
#   (and each picture drawn at twice the size, NAME@2x.png, for screens of high density)
#   stage/version.txt, stage/locale/*.po, stage/l-tevro-server_VERSION/ (default setup package)
set(TEVRO_SUBVERSION "1" CACHE STRING "Release number written as Subversion into version.txt")
file(MAKE_DIRECTORY ${TEVRO_STAGE_BIN} ${TEVRO_STAGE_DIR}/locale)
file(WRITE ${TEVRO_STAGE_DIR}/version.txt
  "Mainversion:${PROJECT_VERSION}\nSubversion:${TEVRO_SUBVERSION}\n")

file(GLOB TEVRO_PO_FILES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/locale/*.po
  ${CMAKE_SOURCE_DIR}/common/TevroLinuxInstaller/locale/*.po)
set(TEVRO_IMAGES
  ${CMAKE_SOURCE_DIR}/images/tevrobeemix.png
  ${CMAKE_SOURCE_DIR}/images/tevrobeemix@2x.png
  ${CMAKE_SOURCE_DIR}/images/dialog-information.png
  ${CMAKE_SOURCE_DIR}/images/dialog-information@2x.png)

set(_stamp ${CMAKE_BINARY_DIR}/stage-files.stamp)
set(_copy_po)
if(TEVRO_PO_FILES)
  set(_copy_po COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TEVRO_PO_FILES} ${TEVRO_STAGE_DIR}/locale/)
endif()
add_custom_command(OUTPUT ${_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TEVRO_STAGE_DIR}/locale ${TEVRO_STAGE_BIN}
  ${_copy_po}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TEVRO_IMAGES} ${TEVRO_STAGE_BIN}/
  COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
  DEPENDS ${TEVRO_PO_FILES} ${TEVRO_IMAGES}
  COMMENT "Staging translations and pictures")
add_custom_target(tevro_stage ALL DEPENDS ${_stamp})
add_dependencies(tevro-corvane tevro_stage)

# The default setup package beside the program: in the release flavour
# TEVRO_DEFAULT_PACKAGE (an unpacked l-tevro-server_VERSION directory or an
# l-tevro-server_VERSION.tevro archive), in the demo flavour the demo's
# default package.
if(TEVRO_FLAVOUR STREQUAL "release")
  get_filename_component(_default_package "${TEVRO_DEFAULT_PACKAGE}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  if(NOT EXISTS "${_default_package}")
    message(FATAL_ERROR "TEVRO_DEFAULT_PACKAGE: ${_default_package} does not exist")
  endif()
  get_filename_component(_default_package_name "${_default_package}" NAME)
  if(NOT _default_package_name MATCHES "^l-tevro-server_.+")
    message(FATAL_ERROR "TEVRO_DEFAULT_PACKAGE: the name must begin with l-tevro-server_ (${_default_package_name})")
  endif()
  if(IS_DIRECTORY "${_default_package}")
    file(GLOB_RECURSE _default_package_deps CONFIGURE_DEPENDS "${_default_package}/*")
  else()
    if(NOT _default_package_name MATCHES "\\.tevro$")
      message(FATAL_ERROR "TEVRO_DEFAULT_PACKAGE: neither a directory nor a .tevro archive: ${_default_package}")
    endif()
    set(_default_package_deps "${_default_package}")
  endif()
else()
  set(_default_package "${TEVRO_DEMO_DEFAULT_PACKAGE_DIR}")
  set(_default_package_deps ${_demo_stamp})
endif()
set(_package_stamp ${CMAKE_BINARY_DIR}/stage-package.stamp)
add_custom_command(OUTPUT ${_package_stamp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_default_package} -DSTAGE=${TEVRO_STAGE_DIR}
          -DWORK=${CMAKE_BINARY_DIR}/stage-package-work -P ${CMAKE_SOURCE_DIR}/cmake/StagePackage.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${_package_stamp}
  DEPENDS ${_default_package_deps} ${CMAKE_SOURCE_DIR}/cmake/StagePackage.cmake
  COMMENT "Staging the default setup package"
  VERBATIM)
add_custom_target(tevro_stage_package ALL DEPENDS ${_package_stamp})
if(TEVRO_FLAVOUR STREQUAL "demo")
  # The demo packages are made by their own target, first (one rule, one target).
  add_dependencies(tevro_stage_package tevro_demo)
endif()
add_dependencies(tevro-corvane tevro_stage_package)
