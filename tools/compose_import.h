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

// Each production of the user's own files is counted once, by what became
// of it; the lines of the shipped set that %L names are not counted.
struct ImportCounts {
  size_t kept = 0;      // written to the velmrc
  size_t skipped = 0;   // not typable as characters, or not understood
  size_t dropped = 0;   // typable, but the same as one before, or the beginning of one
  size_t replaced = 0;  // typable, but replaced by a later one, as X11 does
};

struct ImportResult {
  bool ok = false;  // false when a file could not be read; nothing should be written then
  ImportCounts counts;
  std::string velmrc;
  // Every skipped line with its reason, every dropped and every replaced
  // sequence with the one that put it out, and every include that could not
  // be read, one line each, with the file name and line number, in reading
  // order.
  std::string report;
};

// Reads the Compose file at `path` (and the files it includes, UTF-8 with or
// without a byte-order mark, lines ended by LF, CR LF or CR) and returns the
// velmrc text and the report. An include of "%L" becomes an include of the
// shipped X11 set, and the file's own sequences follow it.
ImportResult ImportCompose(const std::string& path, const ImportOptions& options);
