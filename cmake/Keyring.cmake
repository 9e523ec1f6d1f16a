# The OpenPGP keyring delivered with the program, staged as
# stage/${TEVRO_KEYRING_IN_TREE}. The installation run checks every
# downloaded setup package and interpreter with gpgv against this keyring
# alone.
#   TEVRO_TRUSTED_KEYRING set:  that keyring or key file; an armoured one is
#                               made binary (gpg --dearmor), since gpgv reads
#                               binary keyrings only. The release flavour
#                               requires it.
#   TEVRO_TRUSTED_KEYRING empty: (demo flavour) the public key of the demo's
#                               throw-away signing key (below).
#
# The demo flavour makes its signing key at build time with
# tools/demo/signing.sh (gnupg, in a private GNUPGHOME of its own) in
# demo/signing/:
#   keyring.gpg       its public key
#   signing-key.gpg   its secret key (for the demo server and the tests)
# and every file below demo/serve/ gets its detached signature NAME.sig.

find_program(TEVRO_GPG gpg)
set(TEVRO_STAGED_KEYRING ${TEVRO_STAGE_DIR}/${TEVRO_KEYRING_IN_TREE})
get_filename_component(_keyring_stage_dir ${TEVRO_STAGED_KEYRING} DIRECTORY)
# gpg wants a home even to read a key file; this one stays empty.
set(_keyring_gnupg_home ${CMAKE_BINARY_DIR}/keyring-gnupg-home)
file(MAKE_DIRECTORY ${_keyring_gnupg_home})
file(CHMOD ${_keyring_gnupg_home} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

if(TEVRO_TRUSTED_KEYRING)
  get_filename_component(_keyring "${TEVRO_TRUSTED_KEYRING}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
  if(NOT EXISTS "${_keyring}" OR IS_DIRECTORY "${_keyring}")
    message(FATAL_ERROR "TEVRO_TRUSTED_KEYRING: ${_keyring} is not a file")
  endif()
  if(NOT TEVRO_GPG)
    message(FATAL_ERROR "TEVRO_TRUSTED_KEYRING: gpg (Debian package gnupg) is needed to read the keyring")
  endif()
  # Say which keys the program will trust, and refuse a file without any.
  execute_process(COMMAND ${TEVRO_GPG} --homedir ${_keyring_gnupg_home} --batch --no-tty --with-colons
                          --show-keys "${_keyring}"
                  OUTPUT_VARIABLE _keys ERROR_VARIABLE _keys_errors RESULT_VARIABLE _keys_rc)
  set(_fingerprints)
  string(REGEX MATCHALL "(^|\n)pub:[^\n]*\nfpr:+[0-9A-F]+" _primaries "${_keys}")
  foreach(_primary IN LISTS _primaries)
    string(REGEX MATCH "[0-9A-F]+$" _fpr "${_primary}")
    list(APPEND _fingerprints ${_fpr})
  endforeach()
  if(NOT _keys_rc EQUAL 0 OR NOT _fingerprints)
    message(FATAL_ERROR "TEVRO_TRUSTED_KEYRING: ${_keyring} holds no OpenPGP public key:\n${_keys_errors}")
  endif()
  list(JOIN _fingerprints ", " _fingerprints)
  message(STATUS "Trusted keyring delivered with the program: ${_keyring} (primary keys ${_fingerprints})")
  file(READ "${_keyring}" _head LIMIT 10 HEX)
  if(_head STREQUAL "2d2d2d2d2d424547494e")  # "-----BEGIN": armoured
    set(_stage_keyring COMMAND ${TEVRO_GPG} --homedir ${_keyring_gnupg_home} --batch --no-tty --yes
                               --output ${TEVRO_STAGED_KEYRING} --dearmor "${_keyring}")
  else()
    set(_stage_keyring COMMAND ${CMAKE_COMMAND} -E copy "${_keyring}" ${TEVRO_STAGED_KEYRING})
  endif()
  set(_keyring_deps "${_keyring}")
endif()

if(TARGET tevro_demo)
  if(NOT TEVRO_GPG)
    message(FATAL_ERROR "The demo's signing key is made with gpg (Debian package gnupg), which is missing")
  endif()
  set(TEVRO_DEMO_SIGNING_DIR ${TEVRO_DEMO_DIR}/signing)
  set(TEVRO_DEMO_KEYRING ${TEVRO_DEMO_SIGNING_DIR}/keyring.gpg)
  set(TEVRO_DEMO_SIGNING_KEY ${TEVRO_DEMO_SIGNING_DIR}/signing-key.gpg)
  set(_signatures_stamp ${TEVRO_DEMO_DIR}/signatures.stamp)
  add_custom_command(OUTPUT ${_signatures_stamp} ${TEVRO_DEMO_KEYRING}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TEVRO_DEMO_SIGNING_DIR}
    COMMAND ${TEVRO_SH} ${CMAKE_SOURCE_DIR}/tools/demo/signing.sh make-key ${TEVRO_DEMO_SIGNING_DIR}
    COMMAND ${TEVRO_SH} ${CMAKE_SOURCE_DIR}/tools/demo/signing.sh sign-tree ${TEVRO_DEMO_SIGNING_KEY}
            ${TEVRO_DEMO_SERVE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${_signatures_stamp}
    DEPENDS ${_demo_stamp} ${CMAKE_SOURCE_DIR}/tools/demo/signing.sh
    COMMENT "Making the demo's throw-away signing key and signing the served demo files"
    VERBATIM)
  add_custom_target(tevro_demo_signatures ALL DEPENDS ${_signatures_stamp})
  add_dependencies(tevro_demo_signatures tevro_demo)
  if(TEVRO_TRUSTED_KEYRING)
    message(STATUS "The demo server's files are signed with the demo's throw-away key, not with a key of "
                   "TEVRO_TRUSTED_KEYRING: a demo run refuses them")
  endif()
  if(NOT TEVRO_TRUSTED_KEYRING)
    set(_stage_keyring COMMAND ${CMAKE_COMMAND} -E copy ${TEVRO_DEMO_KEYRING} ${TEVRO_STAGED_KEYRING})
    set(_keyring_deps ${TEVRO_DEMO_KEYRING})
  endif()
endif()

set(_keyring_stamp ${CMAKE_BINARY_DIR}/stage-keyring.stamp)
add_custom_command(OUTPUT ${_keyring_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_keyring_stage_dir}
  ${_stage_keyring}
  COMMAND ${CMAKE_COMMAND} -E touch ${_keyring_stamp}
  DEPENDS ${_keyring_deps}
  COMMENT "Staging the trusted keyring"
  VERBATIM)
add_custom_target(tevro_stage_keyring ALL DEPENDS ${_keyring_stamp})
if(TARGET tevro_demo_signatures)
  add_dependencies(tevro_stage_keyring tevro_demo_signatures)
endif()
add_dependencies(tevro-corvane tevro_stage_keyring)
