// The configuration file, found among its candidates and read whole into
// memory as raw bytes. Nothing is decoded here; the parser decodes UTF-8.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"
#include "config_files.h"

struct ConfigText {
  // The file's bytes, unchanged, followed by one NUL; null while empty.
  // Tokens point into it, so it lives until the parse and its report are over.
  uint8_t* data;
  uint64_t length;  // the file's size in bytes, without the NUL
  // The name the file was read by, as the caller of ReadConfigFile gave it
  // (not a copy); null while empty, and null after LoadConfigText took the
  // name from "VELMRC", whose buffer it gives back.
  const WCHAR* name;
  bool fromVariable;  // LoadConfigText read the file "VELMRC" names
};

// Which file a name leads to, whatever the path looked like: relative or
// full, another case, a short name, a second link.
struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

// False when there is no such file or it cannot be asked. Logs nothing.
bool IdentifyFile(const WCHAR* name, FileIdentity& identity);
bool SameFile(const FileIdentity& one, const FileIdentity& other);

// Tries "VELMRC", then "velmrc", then "velmrc.txt" and keeps the first file
// read whole. When none can be read it shows the error box and returns false.
bool LoadConfigText(ConfigText& text);
// The same search without the box; the file read is added to the list
// when there is one.
bool FindConfigText(ConfigText& text, ConfigFiles* files);

// True when the name leads to an existing file that is one of the
// candidates above, the same file by identity rather than by spelling, and
// also when that cannot be told: a call it needs (opening a file, asking its
// identity, reading "VELMRC") failed other than for a missing file. Reads
// nothing and logs nothing.
bool IsConfigFile(const WCHAR* name);

// Reads one file, and only one on a disk (not a pipe or a device). On success the text's previous buffer (if any) is released
// and replaced; on failure the text is left as it was.
bool ReadConfigFile(const WCHAR* name, ConfigText& text);
// The same without the log line and without taking the name, for files
// that are not configuration; a file of more than `most` bytes is refused
// unread.
bool ReadDiskFile(const WCHAR* name, ConfigText& text, uint64_t most);

// Where the parse begins: past a leading UTF-8 byte-order mark (EF BB BF),
// otherwise the first byte. Needs a filled text.
const uint8_t* ConfigTextStart(const ConfigText& text);

// The NUL that follows the file's last byte: the hard end of the text, which
// a NUL inside the file does not move.
const uint8_t* ConfigTextEnd(const ConfigText& text);

// The value of "VELMRC" in a buffer of its own (Release it), or null when it
// is not set, empty or cannot be read.
WCHAR* ConfigVariableValue();

// Gives the buffer back; the text is empty afterwards.
void ReleaseConfigText(ConfigText& text);
