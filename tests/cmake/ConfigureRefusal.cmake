# cmake -DSOURCE=<tree> -DWORK=<scratch dir> -DEXPECT=<text> [-DOPTIONS=A=1,B=2] -P ConfigureRefusal.cmake
# Configures the tree with the -D options OPTIONS (comma-separated) and passes when that fails with a message
# holding EXPECT.
file(REMOVE_RECURSE "${WORK}")
set(args)
string(REPLACE "," ";" options "${OPTIONS}")
foreach(option IN LISTS options)
  list(APPEND args "-D${option}")
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}" ${args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${WORK}")
string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "configuring with ${OPTIONS} succeeded; expected a refusal saying: ${EXPECT}")
endif()
string(FIND "${said}" "${EXPECT}" at)
if(at LESS 0)
  message(FATAL_ERROR "configuring with ${OPTIONS} failed without saying \"${EXPECT}\":\n${said}")
endif()
