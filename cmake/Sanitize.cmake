# Sanitizer builds: -DTEVRO_SANITIZE=address,undefined compiles and links
# every target of the build (product, tests, benchmarks, fuzz targets) with
# AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer.
# Every finding ends the program: UBSan does not recover, and the run-time
# options that tools/sanitizer-env.sh exports make ASan halt on the first
# error and LSan report leaks at exit.
set(TEVRO_SANITIZE "" CACHE STRING
    "Sanitizers for every target, a comma-separated list of address, undefined, leak (empty: none)")

if(TEVRO_SANITIZE)
  string(REPLACE "," ";" _tevro_sanitizers "${TEVRO_SANITIZE}")
  foreach(_sanitizer IN LISTS _tevro_sanitizers)
    if(NOT _sanitizer MATCHES "^(address|undefined|leak)$")
      message(FATAL_ERROR "TEVRO_SANITIZE: unknown sanitizer \"${_sanitizer}\" (known: address, undefined, leak)")
    endif()
  endforeach()
  list(JOIN _tevro_sanitizers "," _tevro_sanitize_list)
  set(_tevro_sanitize_flags -fsanitize=${_tevro_sanitize_list} -fno-omit-frame-pointer)
  if("undefined" IN_LIST _tevro_sanitizers)
    list(APPEND _tevro_sanitize_flags -fno-sanitize-recover=undefined)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's sanitizer instrumentation makes -Wmaybe-uninitialized report
    # libstdc++'s own code (std::regex, std::function) in a strict build.
    list(APPEND _tevro_sanitize_compile_flags -Wno-maybe-uninitialized)
  endif()
  add_compile_options(${_tevro_sanitize_flags} ${_tevro_sanitize_compile_flags})
  add_link_options(${_tevro_sanitize_flags})
  message(STATUS "Sanitizers: ${_tevro_sanitize_list}")
endif()
