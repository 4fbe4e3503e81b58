# The host build: the program's sources against our Win32 stand-in, the
# host velm (a working configuration checker), the unit tests and the
# benchmarks.
file(GLOB velm_host_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/host/*.cpp)
list(REMOVE_ITEM velm_host_sources ${CMAKE_SOURCE_DIR}/src/platform/host/main.cpp)

option(VELM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(VELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

add_library(velm_host STATIC ${velm_sources} ${velm_host_sources})
target_compile_options(velm_host PRIVATE ${velm_warnings})
target_include_directories(velm_host PUBLIC ${CMAKE_SOURCE_DIR}/src)

add_executable(velm src/platform/host/main.cpp)
target_compile_options(velm PRIVATE ${velm_warnings})
target_link_libraries(velm PRIVATE velm_host)
# A check is one short process: linked statically it starts without the
# dynamic loader relocating the C++ library, most of its fixed start-up
# time. The sanitizers need their shared runtime.
if(NOT VELM_SANITIZE)
  target_link_options(velm PRIVATE -static)
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB velm_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/*_test.cpp)
list(REMOVE_ITEM velm_tests ${CMAKE_SOURCE_DIR}/tests/host/operators_test.cpp)
file(GLOB velm_test_support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/host/support/*.cpp)
add_executable(velm_tests ${velm_tests} ${velm_test_support})
target_compile_options(velm_tests PRIVATE ${velm_warnings})
target_include_directories(velm_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
target_compile_definitions(velm_tests PRIVATE VELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELM_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(velm_tests PRIVATE velm_host GTest::gtest GTest::gtest_main)
gtest_discover_tests(velm_tests DISCOVERY_TIMEOUT 60)

# The global allocation functions are the private heap's only here.
add_executable(velm_operators_test tests/host/operators_test.cpp ${velm_operators})
target_compile_options(velm_operators_test PRIVATE ${velm_warnings})
target_include_directories(velm_operators_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
target_link_libraries(velm_operators_test PRIVATE velm_host GTest::gtest)
gtest_discover_tests(velm_operators_test DISCOVERY_MODE PRE_TEST)

find_package(benchmark QUIET)
file(GLOB velm_benchmarks CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
# The libxkbcommon comparison, its whole-process loader and the peak memory
# runner are programs of their own.
list(REMOVE_ITEM velm_benchmarks ${CMAKE_SOURCE_DIR}/bench/compare_xkb_bench.cpp
  ${CMAKE_SOURCE_DIR}/bench/xkb_load_main.cpp ${CMAKE_SOURCE_DIR}/bench/peak_rss_main.cpp)
if(benchmark_FOUND AND velm_benchmarks)
  add_executable(velm_bench ${velm_benchmarks})
  target_compile_options(velm_bench PRIVATE ${velm_warnings})
  target_include_directories(velm_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/host)
  target_compile_definitions(velm_bench PRIVATE VELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VELM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(velm_bench PRIVATE velm_host benchmark::benchmark)
  # Whole processes: the checker, its peak memory taken by a small runner.
  add_executable(velm_peak_rss ${CMAKE_SOURCE_DIR}/bench/peak_rss_main.cpp)
  target_compile_options(velm_peak_rss PRIVATE ${velm_warnings})
  add_dependencies(velm_bench velm velm_peak_rss)
endif()

# The shipped default configuration passes the checker as a user runs it.
add_test(NAME velm_checks_default_config COMMAND velm --only-read-config ${CMAKE_BINARY_DIR}/default_config.log)
set_tests_properties(velm_checks_default_config PROPERTIES ENVIRONMENT VELMRC=${CMAKE_SOURCE_DIR}/res/velmrc)
# So does the README's example, which the demo uses.
add_test(NAME velm_checks_example_config COMMAND velm --only-read-config ${CMAKE_BINARY_DIR}/example_config.log)
set_tests_properties(velm_checks_example_config PROPERTIES ENVIRONMENT VELMRC=${CMAKE_SOURCE_DIR}/docs/example.velmrc)
# And says so on standard output, naming the file and its sequences.
add_test(NAME velm_says_what_it_checked COMMAND velm --only-read-config)
set_tests_properties(velm_says_what_it_checked PROPERTIES ENVIRONMENT VELMRC=${CMAKE_SOURCE_DIR}/docs/example.velmrc
  PASS_REGULAR_EXPRESSION "^\n[^\n]*/docs/example\.velmrc: [1-9][0-9,]* sequences?, no errors\n$")

# tools/: the X11 Compose import tool and its tests, only where pkg-config
# finds libxkbcommon.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(XKBCOMMON QUIET IMPORTED_TARGET xkbcommon)
endif()
if(XKBCOMMON_FOUND)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
endif()

# velm_compare_bench: VELM side by side with libxkbcommon's compose module on
# the X11 Compose data. A program of its own because it replaces malloc to
# count libxkbcommon's memory.
if(benchmark_FOUND AND XKBCOMMON_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/bench/compare_xkb_bench.cpp)
  add_executable(velm_compare_bench ${CMAKE_SOURCE_DIR}/bench/compare_xkb_bench.cpp)
  target_compile_options(velm_compare_bench PRIVATE ${velm_warnings})
  target_compile_definitions(velm_compare_bench PRIVATE VELM_XKBCOMMON_VERSION="${XKBCOMMON_VERSION}"
    VELM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(velm_compare_bench PRIVATE velm_host velm_import_lib PkgConfig::XKBCOMMON benchmark::benchmark)
  # The whole-process rows run the host checker against this loader.
  add_executable(velm_xkb_load ${CMAKE_SOURCE_DIR}/bench/xkb_load_main.cpp)
  target_compile_options(velm_xkb_load PRIVATE ${velm_warnings})
  target_link_libraries(velm_xkb_load PRIVATE PkgConfig::XKBCOMMON)
  add_dependencies(velm_compare_bench velm velm_xkb_load velm_peak_rss)
endif()

# The built velm.exe itself (entry point, imports, every resource), checked
# when scripts/test names the Windows build folder. Once named, a missing exe
# fails these tests instead of skipping them.
set(VELM_WIN_BUILD_DIR "" CACHE PATH "Windows build folder whose velm.exe the exe tests read")
add_executable(velm_exe_tests tests/exe/exe_test.cpp tests/exe/pe_reader.cpp)
target_compile_options(velm_exe_tests PRIVATE ${velm_warnings})
target_link_libraries(velm_exe_tests PRIVATE GTest::gtest)
if(VELM_WIN_BUILD_DIR)
  include(${CMAKE_SOURCE_DIR}/cmake/revision.cmake)
  velm_source_revision(velm_revision)
  find_program(VELM_CROSS_OBJDUMP x86_64-w64-mingw32-objdump)
  set(velm_objdump ${VELM_CROSS_OBJDUMP})
  if(NOT VELM_CROSS_OBJDUMP)
    set(velm_objdump "")
  endif()
  gtest_discover_tests(velm_exe_tests TEST_PREFIX exe. EXTRA_ARGS
    --exe=${VELM_WIN_BUILD_DIR}/velm.exe --map=${VELM_WIN_BUILD_DIR}/velm.map
    --revision=${velm_revision} --source=${CMAKE_SOURCE_DIR} --objdump=${velm_objdump})
endif()

# The built velm-import.exe: what it is and what it loads.
add_executable(velm_import_exe_tests tests/exe/import_exe_test.cpp tests/exe/pe_reader.cpp)
target_compile_options(velm_import_exe_tests PRIVATE ${velm_warnings})
target_link_libraries(velm_import_exe_tests PRIVATE GTest::gtest)
if(VELM_WIN_BUILD_DIR)
  gtest_discover_tests(velm_import_exe_tests TEST_PREFIX import_exe. EXTRA_ARGS --exe=${VELM_WIN_BUILD_DIR}/velm-import.exe)
  # And it converts as velm-import does, run under Wine (with the Wine test
  # tier's prefix, WINE_TIER_DIR).
  if(TARGET velm-import)
    add_test(NAME velm_import_exe_converts_like_velm_import
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tools/same_on_windows.sh $<TARGET_FILE:velm-import> ${VELM_WIN_BUILD_DIR})
    set_tests_properties(velm_import_exe_converts_like_velm_import PROPERTIES TIMEOUT 900)
  endif()
endif()

# The shipped sets, files beside the program that the user's velmrc includes:
# made here, at build time, from Debian's packages (cmake/shipped_sets.cmake).
include(${CMAKE_SOURCE_DIR}/cmake/shipped_sets.cmake)
