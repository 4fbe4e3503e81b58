# The sequence sets VELM ships, generated from Debian's packages and written
# beside the host velm, where an include of the user's velmrc finds them as
# it finds them beside velm.exe once installed:
#   x11-en_US.velmrc       X11's en_US Compose set, through velm-import (libx11-data)
#   velm-additions.velmrc  VELM's additions in the free space beside it: capitals,
#                          accented letters and every emoji by name (unicode-data,
#                          through tools/additions_gen.cpp)
# Without velm-import (no libxkbcommon) or the Compose data there are none.
# velm-names.bin, the names of every character and emoji sequence for the
# Sequences window, from Debian's unicode-data (tools/names_gen.cpp), beside
# the host velm as it lies beside velm.exe once installed.
set(velm_unicode_dir /usr/share/unicode)
set(velm_names_inputs ${velm_unicode_dir}/UnicodeData.txt ${velm_unicode_dir}/NameAliases.txt
  ${velm_unicode_dir}/Jamo.txt ${velm_unicode_dir}/emoji/emoji-test.txt)
set(velm_names_file ${CMAKE_BINARY_DIR}/velm-names.bin)
add_executable(velm-names-gen ${CMAKE_SOURCE_DIR}/tools/names_gen.cpp)
target_compile_options(velm-names-gen PRIVATE ${velm_warnings})
add_custom_command(OUTPUT ${velm_names_file} ${CMAKE_BINARY_DIR}/velm-names.report
  COMMAND velm-names-gen ${velm_names_inputs} ${velm_names_file} 2> ${CMAKE_BINARY_DIR}/velm-names.report
  DEPENDS velm-names-gen ${velm_names_inputs}
  COMMENT "Making the names file velm-names.bin" VERBATIM)
add_custom_target(velm_names ALL DEPENDS ${velm_names_file})
add_dependencies(velm_tests velm_names)
if(TARGET velm_bench)
  add_dependencies(velm_bench velm_names)
endif()

set(velm_x11_compose /usr/share/X11/locale/en_US.UTF-8/Compose)
set(velm_x11_set ${CMAKE_BINARY_DIR}/x11-en_US.velmrc)
if(NOT TARGET velm-import OR NOT EXISTS ${velm_x11_compose})
  message(STATUS "shipped sets: velm-import or the X11 Compose data is missing, so no sets")
  return()
endif()
execute_process(COMMAND dpkg-query -W -f=\${Version} libx11-data OUTPUT_VARIABLE velm_x11_version ERROR_QUIET)
add_custom_command(OUTPUT ${velm_x11_set} ${CMAKE_BINARY_DIR}/x11-en_US.report
  COMMAND ${CMAKE_COMMAND} -DIMPORT=$<TARGET_FILE:velm-import> -DCOMPOSE=${velm_x11_compose} -DOUT=${velm_x11_set}
          -DREPORT=${CMAKE_BINARY_DIR}/x11-en_US.report -DX11_VERSION=${velm_x11_version}
          -P ${CMAKE_SOURCE_DIR}/cmake/x11_set.cmake
  DEPENDS velm-import ${velm_x11_compose} ${CMAKE_SOURCE_DIR}/cmake/x11_set.cmake
  COMMENT "Making the shipped X11 set x11-en_US.velmrc" VERBATIM)

set(velm_unicode_data /usr/share/unicode/UnicodeData.txt)
set(velm_emoji_test /usr/share/unicode/emoji/emoji-test.txt)
set(velm_additions_set ${CMAKE_BINARY_DIR}/velm-additions.velmrc)
add_executable(velm-additions-gen ${CMAKE_SOURCE_DIR}/tools/additions_gen.cpp)
target_compile_options(velm-additions-gen PRIVATE ${velm_warnings})
add_custom_command(OUTPUT ${velm_additions_set} ${CMAKE_BINARY_DIR}/velm-additions.report
  COMMAND velm-additions-gen ${velm_unicode_data} ${velm_emoji_test} ${velm_x11_set} ${velm_additions_set}
          2> ${CMAKE_BINARY_DIR}/velm-additions.report
  DEPENDS velm-additions-gen ${velm_x11_set} ${velm_unicode_data} ${velm_emoji_test}
  COMMENT "Making the shipped additions velm-additions.velmrc" VERBATIM)
add_custom_target(velm_shipped_sets ALL DEPENDS ${velm_x11_set} ${velm_additions_set})
# The default load and the start-up footprint read them beside the program.
if(TARGET velm_bench)
  add_dependencies(velm_bench velm_shipped_sets)
endif()

# The shipped configuration against X11: its sequences typed into the
# matcher and compared with libxkbcommon's compose module (tests/x11).
file(GLOB velm_x11_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/x11/*_test.cpp)
add_executable(velm_x11_tests ${velm_x11_tests} ${velm_test_support})
target_compile_options(velm_x11_tests PRIVATE ${velm_warnings})
target_include_directories(velm_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(velm_x11_tests PRIVATE VELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VELM_BINARY_DIR="${CMAKE_BINARY_DIR}" VELM_X11_COMPOSE="${velm_x11_compose}"
  VELM_CLDR_MAIN="/usr/share/unicode/cldr/common/main" VELM_UNICODE_DATA="${velm_unicode_data}"
  VELM_EMOJI_TEST="${velm_emoji_test}")
target_link_libraries(velm_x11_tests PRIVATE velm_host PkgConfig::XKBCOMMON GTest::gtest GTest::gtest_main)
add_dependencies(velm_x11_tests velm_shipped_sets velm_names)
gtest_discover_tests(velm_x11_tests DISCOVERY_TIMEOUT 60)
