# The program's layers (docs/architecture.md): each is a static library over
# its files that links only the layers it may use.
#
#   tevro_layer(<name> [QT] [TABLE_ONLY] FILES <file>... [USES <layer>...])
#
# makes the library tevro_<name> (an interface library when every file is a
# header), linked PUBLIC to tevro_<uses> and, without QT, checked by
# clang-tidy when TEVRO_CLANG_TIDY is on; TABLE_ONLY enters the files in the
# table below without a library (an executable's own files). QT marks a
# layer that may use the toolkit; the others never see its headers.
#
# In the strict build (not again in the sanitizer build, whose links are the
# same) each layer also gets a check program, tevro_layer_check_<name>, that
# links every object of the layer and nothing but the layers it uses: a call
# into any other layer is an undefined reference there. The table of layers,
# their uses and files goes to ${CMAKE_BINARY_DIR}/layers.txt for the test of
# the #include lines (tests/test_layers.cpp).

set_property(GLOBAL PROPERTY TEVRO_LAYERS "")

function(tevro_layer name)
  cmake_parse_arguments(ARG "QT;TABLE_ONLY" "" "FILES;USES" ${ARGN})
  set(target tevro_${name})
  set(files)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${file})
  endforeach()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  set(uses)
  foreach(use IN LISTS ARG_USES)
    list(APPEND uses tevro_${use})
  endforeach()
  if(ARG_TABLE_ONLY)
    set(sources)
  elseif(sources)
    add_library(${target} STATIC ${files})
    target_link_libraries(${target} PUBLIC ${uses} PRIVATE tevro_warnings)
  else()
    add_library(${target} INTERFACE ${files})
    target_link_libraries(${target} INTERFACE ${uses})
  endif()
  if(sources AND TEVRO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TEVRO_UNITY_BATCH_SIZE})
  endif()
  if(sources AND NOT ARG_QT AND TEVRO_CLANG_TIDY AND TEVRO_CLANG_TIDY_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY
                          "${TEVRO_CLANG_TIDY_PROGRAM};--config-file=${PROJECT_SOURCE_DIR}/.clang-tidy")
  endif()
  if(ARG_QT AND NOT ARG_TABLE_ONLY)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
  endif()

  set_property(GLOBAL APPEND PROPERTY TEVRO_LAYERS ${name})
  set_property(GLOBAL PROPERTY TEVRO_LAYER_${name}_USES ${ARG_USES})
  set_property(GLOBAL PROPERTY TEVRO_LAYER_${name}_FILES ${files})
  set_property(GLOBAL PROPERTY TEVRO_LAYER_${name}_QT ${ARG_QT})

  if(sources AND TEVRO_STRICT AND NOT TEVRO_SANITIZE)
    set(check tevro_layer_check_${name})
    add_executable(${check} ${PROJECT_SOURCE_DIR}/cmake/LayerCheckMain.cpp)
    target_link_libraries(${check} PRIVATE -Wl,--whole-archive ${target} -Wl,--no-whole-archive ${uses})
  endif()
endfunction()

# Writes layers.txt: "layer NAME [qt]", "uses NAME..." and "file PATH" lines,
# paths relative to the source tree (absolute for generated files).
function(tevro_write_layer_table)
  get_property(layers GLOBAL PROPERTY TEVRO_LAYERS)
  set(text "")
  foreach(name IN LISTS layers)
    get_property(uses GLOBAL PROPERTY TEVRO_LAYER_${name}_USES)
    get_property(files GLOBAL PROPERTY TEVRO_LAYER_${name}_FILES)
    get_property(qt GLOBAL PROPERTY TEVRO_LAYER_${name}_QT)
    string(APPEND text "layer ${name}")
    if(qt)
      string(APPEND text " qt")
    endif()
    list(JOIN uses " " uses_line)
    string(APPEND text "\nuses ${uses_line}\n")
    foreach(file IN LISTS files)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
      if(relative MATCHES "^\\.\\./")
        set(relative ${file})  # generated in the build tree
      endif()
      string(APPEND text "file ${relative}\n")
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${text}")
endfunction()
