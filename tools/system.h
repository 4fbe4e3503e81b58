// What velm-import needs from the system it runs on: where the include
// substitutions point, whole files in and out, and the two output streams.
// Paths and text are UTF-8 on both systems; system_posix.cpp and
// system_windows.cpp hold the two implementations.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ImportOptions;

// Fills in %H, %L and %S: on Linux the home directory and the system's X11
// locale files, on Windows the user's profile folder and the en_US Compose
// file that comes with the program, in the program's own folder.
void SetSystemPaths(ImportOptions& options);

enum class ReadStatus { Read, CannotOpen, NotRegular, TooLarge, ReadError };
// Reads a regular file of at most `limit` bytes whole: a device, a pipe or a
// folder is refused before anything is read from it. `identity` names the
// file itself, whatever path leads to it (device and inode, volume and file
// index), so that a file already being read is recognised.
ReadStatus ReadRegularFile(const std::string& path, size_t limit, std::string& bytes, std::string& identity);
// Creates or replaces the file.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Standard output and standard error. A Windows console is given the text
// as UTF-16; files and pipes get the UTF-8 bytes as they are.
bool WriteStandardOutput(const std::string& bytes);
void WriteStandardError(const std::string& text);

// The command line, argv[0] left out (import.cpp).
int RunImport(const std::vector<std::string>& arguments);

#ifdef _WIN32
// Windows hands programs their command line in UTF-16.
std::string Utf8FromWide(const wchar_t* text);
#endif
