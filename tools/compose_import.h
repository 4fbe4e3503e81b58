// Conversion of an X11 Compose file into a velmrc: the sequences that begin
// with <Multi_key> and go on with keys that type characters become VELM
// sequences of those characters; their results are kept as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ImportOptions {
  // Written as the compose key declaration of the velmrc; 0x5D is the menu key.
  uint32_t composeKey = 0x5D;
  // What the include substitutions of a Compose file stand for: %L the
  // locale's own Compose file, %S the system's locale directory, %H the
  // user's home directory. SetSystemPaths (system.h) gives the system's
  // own.
  std::string localeFile;
  std::string systemDir;
  std::string homeDir;
  // Carries the comment of each Compose line over to its sequence; without
  // them the velmrc holds the header line and the declarations alone, about
  // a third of the size for the en_US file.
  bool comments = true;
};

struct ImportCounts {
  size_t kept = 0;     // written to the velmrc
  size_t skipped = 0;  // not typable as characters, or not understood
  size_t dropped = 0;  // typable, but in conflict with a sequence kept before
};

struct ImportResult {
  bool ok = false;  // false when a file could not be read; nothing should be written then
  ImportCounts counts;
  std::string velmrc;
  // Every dropped sequence, every line that could not be understood and
  // every unreadable file, one line each, with the file name and line number.
  std::string report;
};

// Reads the Compose file at `path` (and the files it includes, UTF-8 with or
// without a byte-order mark, LF or CR LF line ends) and returns the velmrc
// text and the report.
ImportResult ImportCompose(const std::string& path, const ImportOptions& options);
