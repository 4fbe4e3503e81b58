# The source revision a build comes from: the 40-digit commit that HEAD names
# when the tree is configured, or 40 zeros outside git. A new commit or
# checkout moves .git/HEAD or its log, which makes CMake configure again, so a
# build never carries the identifier of an older commit.
function(velm_source_revision out)
  set(revision 0000000000000000000000000000000000000000)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE status
      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE gitdir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
      string(LENGTH "${head}" length)
      if(length EQUAL 40)
        set(revision ${head})
      endif()
    endif()
    foreach(file HEAD logs/HEAD)
      if(gitdir AND EXISTS ${gitdir}/${file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gitdir}/${file})
      endif()
    endforeach()
  endif()
  set(${out} ${revision} PARENT_SCOPE)
endfunction()
