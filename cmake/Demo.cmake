# The demo setup packages and the demo interpreter, made at build time with
# tools/demo/make-package.sh and tools/demo/make-interpreter.sh (cpio, gzip,
# tar):
#   demo/packages/l-tevro-server_<default>/      the older package, delivered
#                                                beside the program by the
#                                                demo flavour
#   demo/serve/...                               what tools/run.sh serves on
#                                                loopback: a newer package as
#                                                .tevro archive under the paths
#                                                of both package-server
#                                                settings, and the interpreter
#                                                tarball under the path of the
#                                                interpreter setting
set(TEVRO_DEMO_DEFAULT_VERSION "4.3.1.5-1" CACHE STRING "Version of the demo default package")
set(TEVRO_DEMO_NEWER_VERSION "4.3.1.6-1" CACHE STRING "Version of the newer demo package on the demo server")
set(TEVRO_DEMO_INTERPRETER_VERSION "4.3.1.2" CACHE STRING "Version of the demo interpreter tarball")
set(TEVRO_DEMO_PAUSE "2" CACHE STRING "Seconds the demo setup script waits, to let the run be watched")

set(TEVRO_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
set(TEVRO_DEMO_PACKAGES_DIR ${TEVRO_DEMO_DIR}/packages)
set(TEVRO_DEMO_SERVE_DIR ${TEVRO_DEMO_DIR}/serve)
set(TEVRO_DEMO_DEFAULT_PACKAGE_DIR ${TEVRO_DEMO_PACKAGES_DIR}/l-tevro-server_${TEVRO_DEMO_DEFAULT_VERSION})

# The served tree mirrors the paths of the configured URLs (host removed).
string(REGEX MATCH "/.*$" _demo_path43 "${TEVRO_PACKAGE_SERVER_URL_43}")
string(REGEX MATCH "/.*$" _demo_path42 "${TEVRO_PACKAGE_SERVER_URL_42}")
string(REGEX REPLACE "^[a-z]+://" "" _demo_path_interpreter "${TEVRO_SCRIPT_INTERPRETER_REPOSITORY}")
string(REGEX MATCH "/.*$" _demo_path_interpreter "${_demo_path_interpreter}")

find_program(TEVRO_SH sh REQUIRED)
set(_demo_tools
  ${CMAKE_SOURCE_DIR}/tools/demo/tevro-script
  ${CMAKE_SOURCE_DIR}/tools/demo/make-package.sh
  ${CMAKE_SOURCE_DIR}/tools/demo/make-interpreter.sh)
set(_demo_stamp ${TEVRO_DEMO_DIR}/demo.stamp)
add_custom_command(OUTPUT ${_demo_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TEVRO_DEMO_PACKAGES_DIR} ${TEVRO_DEMO_SERVE_DIR}
  COMMAND ${TEVRO_SH} ${CMAKE_SOURCE_DIR}/tools/demo/make-package.sh ${TEVRO_DEMO_PACKAGES_DIR}
          ${TEVRO_DEMO_DEFAULT_VERSION} success --dir-only --pause ${TEVRO_DEMO_PAUSE}
  COMMAND ${TEVRO_SH} ${CMAKE_SOURCE_DIR}/tools/demo/make-package.sh ${TEVRO_DEMO_SERVE_DIR}${_demo_path43}
          ${TEVRO_DEMO_NEWER_VERSION} success --archive-only --pause ${TEVRO_DEMO_PAUSE}
  COMMAND ${TEVRO_SH} ${CMAKE_SOURCE_DIR}/tools/demo/make-package.sh ${TEVRO_DEMO_SERVE_DIR}${_demo_path42}
          ${TEVRO_DEMO_NEWER_VERSION} success --archive-only --pause ${TEVRO_DEMO_PAUSE}
  COMMAND ${TEVRO_SH} ${CMAKE_SOURCE_DIR}/tools/demo/make-interpreter.sh
          ${TEVRO_DEMO_SERVE_DIR}${_demo_path_interpreter} ${TEVRO_DEMO_INTERPRETER_VERSION}
  COMMAND ${CMAKE_COMMAND} -E touch ${_demo_stamp}
  DEPENDS ${_demo_tools}
  COMMENT "Making the demo setup packages and the demo interpreter"
  VERBATIM)
add_custom_target(tevro_demo ALL DEPENDS ${_demo_stamp})
