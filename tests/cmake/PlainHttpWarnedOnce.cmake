# cmake -DSOURCE=<tree> -DWORK=<scratch dir> -P PlainHttpWarnedOnce.cmake
# Configures a demo build with a plain-HTTP interpreter repository twice in
# one build directory: the first configuration warns and says why that is
# expected for the demo, the second says nothing of it.
file(REMOVE_RECURSE "${WORK}")
set(said)
foreach(pass 1 2)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}" -DTEVRO_FLAVOUR=demo -DTEVRO_BUILD_TESTS=OFF
                          -DTEVRO_SCRIPT_INTERPRETER_REPOSITORY=http://127.0.0.1:9/repository/
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${WORK}")
    message(FATAL_ERROR "configuration ${pass} failed:\n${text}")
  endif()
  list(APPEND said "${text}")
endforeach()
file(REMOVE_RECURSE "${WORK}")
list(GET said 0 first)
list(GET said 1 second)
string(FIND "${first}" "is not an HTTPS address" warned)
string(FIND "${first}" "This is expected for the demo flavour" explained)
if(warned LESS 0 OR explained LESS 0)
  message(FATAL_ERROR "the first configuration did not warn with the demo's reason:\n${first}")
endif()
string(FIND "${second}" "TEVRO_SCRIPT_INTERPRETER_REPOSITORY" again)
if(NOT again LESS 0)
  message(FATAL_ERROR "the second configuration warned again:\n${second}")
endif()
