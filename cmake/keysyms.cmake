# The keysym table velm-import is built with, for either target: the names
# of libxkbcommon's keysym header and what libxkbcommon on the build machine
# answers for them (tools/keysym_table_gen.cpp). The generator is a program
# of the build machine, so a cross build compiles it with the host compiler.
#
# velm_keysym_table(OUT) sets OUT to the generated file; empty, with a
# message, when pkg-config or libxkbcommon's development files are missing.
function(velm_keysym_table out)
  set(${out} "" PARENT_SCOPE)
  find_program(VELM_PKG_CONFIG pkg-config)
  if(NOT VELM_PKG_CONFIG)
    message(STATUS "velm-import: no pkg-config, so no keysym table")
    return()
  endif()
  execute_process(COMMAND ${VELM_PKG_CONFIG} --variable=includedir xkbcommon
    OUTPUT_VARIABLE include_dir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  set(header ${include_dir}/xkbcommon/xkbcommon-keysyms.h)
  if(NOT status EQUAL 0 OR NOT EXISTS ${header})
    message(STATUS "velm-import: libxkbcommon's development files are missing, so no keysym table")
    return()
  endif()

  set(source ${CMAKE_SOURCE_DIR}/tools/keysym_table_gen.cpp)
  if(CMAKE_CROSSCOMPILING)
    find_program(VELM_HOST_CXX NAMES c++ g++ REQUIRED)
    execute_process(COMMAND ${VELM_PKG_CONFIG} --cflags --libs xkbcommon
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(generator ${CMAKE_CURRENT_BINARY_DIR}/keysym_table_gen)
    add_custom_command(OUTPUT ${generator}
      COMMAND ${VELM_HOST_CXX} -std=c++20 -O2 -o ${generator} ${source} ${flags}
      DEPENDS ${source} COMMENT "Building the host program keysym_table_gen" VERBATIM)
  else()
    add_executable(keysym_table_gen ${source})
    target_compile_options(keysym_table_gen PRIVATE ${velm_warnings})
    target_link_libraries(keysym_table_gen PRIVATE PkgConfig::XKBCOMMON)
    set(generator keysym_table_gen)
  endif()

  set(table ${CMAKE_CURRENT_BINARY_DIR}/keysym_table.cpp)
  add_custom_command(OUTPUT ${table} COMMAND ${generator} ${header} ${table}
    DEPENDS ${generator} ${header} COMMENT "Generating the keysym table" VERBATIM)
  set(${out} ${table} PARENT_SCOPE)
endfunction()
