# cmake -DSOURCE=<dir or .tevro> -DSTAGE=<stage dir> -DWORK=<scratch dir> -P StagePackage.cmake
# Puts the default setup package into STAGE/l-tevro-server_VERSION/, replacing
# any other l-tevro-server_* directory there (the program takes the first one
# it finds, so only one may be delivered). An archive is unpacked the way the
# program unpacks a download: CLIENT_DATA.cpio.gz into CLIENT_DATA/,
# TEVRO.cpio.gz into TEVRO/.
get_filename_component(name "${SOURCE}" NAME)
string(REGEX REPLACE "\\.tevro$" "" name "${name}")
set(from "${SOURCE}")

if(NOT IS_DIRECTORY "${SOURCE}")
  find_program(CPIO cpio REQUIRED)
  find_program(GZIP gzip REQUIRED)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}/outer")
  execute_process(COMMAND ${CPIO} --extract --quiet --no-absolute-filenames
                  INPUT_FILE "${SOURCE}" WORKING_DIRECTORY "${WORK}/outer" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE}: not a readable cpio archive")
  endif()
  set(from "${WORK}/${name}")
  foreach(part CLIENT_DATA TEVRO)
    if(NOT EXISTS "${WORK}/outer/${part}.cpio.gz")
      message(FATAL_ERROR "${SOURCE}: member ${part}.cpio.gz is missing")
    endif()
    file(MAKE_DIRECTORY "${from}/${part}")
    execute_process(COMMAND ${GZIP} -dc "${WORK}/outer/${part}.cpio.gz"
                    COMMAND ${CPIO} --extract --quiet --make-directories --no-absolute-filenames
                    WORKING_DIRECTORY "${from}/${part}" RESULTS_VARIABLE rcs)
    foreach(r IN LISTS rcs)
      if(NOT r EQUAL 0)
        message(FATAL_ERROR "${SOURCE}: member ${part}.cpio.gz cannot be unpacked")
      endif()
    endforeach()
  endforeach()
endif()
if(NOT EXISTS "${from}/CLIENT_DATA/setup.tevroscript")
  message(WARNING "${name}: CLIENT_DATA/setup.tevroscript is missing")
endif()

file(GLOB old LIST_DIRECTORIES true "${STAGE}/l-tevro-server_*")
if(old)
  file(REMOVE_RECURSE ${old})
endif()
file(COPY "${from}/" DESTINATION "${STAGE}/${name}")
if(NOT IS_DIRECTORY "${SOURCE}")
  file(REMOVE_RECURSE "${WORK}")
endif()
