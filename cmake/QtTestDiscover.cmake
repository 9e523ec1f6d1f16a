# tevro_qttest_discover(<target>): every test function of a Qt Test program,
# and every data row of a function with a data table, becomes a ctest entry
# of its own ("<target>:<function>:<row>"), so that the rows run in parallel
# and a QSKIP shows as skipped. The entries are read after each build from
# the program's -datatags listing and take the test properties given as
# PROPERTIES ... .
function(tevro_qttest_discover target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_datatags.txt)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:${target}> -datatags > ${list_file}
    COMMAND ${CMAKE_COMMAND} -DTARGET=${target} -DPROGRAM=$<TARGET_FILE:${target}> -DLIST=${list_file}
            -DOUTPUT=${ctest_file} "-DPROPERTIES=${ARG_PROPERTIES}"
            -P ${PROJECT_SOURCE_DIR}/cmake/QtTestDiscoverScript.cmake
    BYPRODUCTS ${list_file} ${ctest_file}
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()
