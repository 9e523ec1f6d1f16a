# Builds the delivered tree in the build directory:
#   stage/bin/tevro-corvane, stage/bin/tevrobeemix.png, stage/bin/dialog-information.png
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
  ${CMAKE_SOURCE_DIR}/images/dialog-information.png)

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
