# cmake -DSOURCE=<dir or .tevro> -DSTAGE=<dir> -DWORK=<scratch dir> -P PackageTree.cmake
# The default setup package for the installed tree: staged as for the build
# tree (StagePackage.cmake), then with modes fit for a root-owned tree:
# directories 0755, files 0644, or 0755 when the package made them executable.
include(${CMAKE_CURRENT_LIST_DIR}/StagePackage.cmake)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${STAGE}/*")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK "${entry}")
    message(FATAL_ERROR "${entry}: a delivered setup package holds no links")
  elseif(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  else()
    execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
    if(not_executable)
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    else()
      file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)
    endif()
  endif()
endforeach()
