# velm.exe: GUI subsystem, entry point ProgramEntry, no C run-time start-up,
# no exceptions or RTTI, and imports from kernel32, user32, shell32, gdi32,
# msvcrt and advapi32 (integrity levels) alone. velm-wine.exe differs only
# in that it does not refuse to run under Wine, so that the Wine tests
# exercise the real program.
enable_language(RC)

# Link-time optimisation lets the compiler inline and drop across files
# (about 5 KiB less), and -Oz picks the shorter instructions wherever -Os
# would pick the faster ones (1 KiB less); the keystroke path's figures are
# measured at the same level (scripts/bench). One link-time partition: split
# in two, every global one half reads from the other went through an
# address table of its own (.refptr), 80 bytes of code and 224 of data.
set(velm_compile_options ${velm_warnings}
  -Oz -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -fno-stack-protector -ffunction-sections -fdata-sections -fno-ident -flto
  # Hand-written loops stay loops: GCC would otherwise turn a byte-counting
  # loop into a call to msvcrt's strlen, which the program does not import.
  -fno-tree-loop-distribute-patterns)
set(velm_definitions UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
set(velm_link_options
  -nostdlib -nostartfiles -static-libgcc -Wl,-e,ProgramEntry -Wl,--subsystem,windows
  -Oz -flto -flto-partition=one -Wl,--gc-sections -Wl,--build-id=none -s)
set(velm_libraries kernel32 user32 shell32 gdi32 msvcrt advapi32 gcc)

function(velm_windows_program name)
  add_executable(${name} WIN32 ${velm_sources} ${velm_operators} ${velm_resources})
  target_compile_options(${name} PRIVATE ${velm_compile_options})
  target_compile_definitions(${name} PRIVATE ${velm_definitions} ${ARGN})
  target_link_options(${name} PRIVATE ${velm_link_options} -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  target_link_libraries(${name} PRIVATE ${velm_libraries})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

file(GLOB velm_resources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*.rc)
# The resource script carries the commit it is built from; the link map keeps
# the address of ProgramEntry, which the stripped exe no longer names, for
# the checks of the built program.
include(${CMAKE_SOURCE_DIR}/cmake/revision.cmake)
velm_source_revision(velm_revision)
file(GLOB velm_resource_inputs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*.h ${CMAKE_SOURCE_DIR}/res/*.ico
  ${CMAKE_SOURCE_DIR}/res/*.manifest)
set_source_files_properties(${velm_resources} PROPERTIES
  COMPILE_DEFINITIONS VELM_REVISION=${velm_revision} OBJECT_DEPENDS "${velm_resource_inputs}")
velm_windows_program(velm)
velm_windows_program(velm-wine VELM_ALLOW_WINE)

# velm-import.exe, the X11 Compose converter for Windows users.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
