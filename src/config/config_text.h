// The configuration file, found among its candidates and read whole into
// memory as raw bytes. Nothing is decoded here; the parser decodes UTF-8.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"
#include "config_files.h"
#include "unit_list.h"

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
  WCHAR* ownName;     // a name built for the search, which the text keeps
};

// Why a file could not be read, in the words the user is told.
enum class FileProblem : uint8_t { Missing, Folder, Denied, InUse, NotOnDisk, Incomplete, Other };

struct FileFailure {
  FileProblem problem;
  DWORD error;  // the system's error code, for Other
};

// What a text in the file's bytes is written in. UTF-16 shows by its
// byte-order mark or by the NUL of its first character; a text that has
// bytes UTF-8 cannot mean and no sequence UTF-8 can is in a code page.
enum class TextEncoding : uint8_t { Utf8, Utf16LittleEndian, Utf16BigEndian, CodePage };

TextEncoding EncodingOf(const ConfigText& text);
// What follows a file's name to say that it is not in UTF-8 and what to do:
// " is saved as UTF-16; save it as UTF-8." and the like, after a closing
// quote when the name is quoted.
const WCHAR* EncodingAdvice(TextEncoding encoding, bool quoted);

// What a search for the configuration found.
enum class ConfigSearch : uint8_t {
  Found,     // the text holds a file in UTF-8
  NoneRead,  // no candidate could be read
  NotUtf8,   // the first file read is in another encoding; the text is empty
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

// Tries "VELMRC", then "velmrc" and "velmrc.txt" in the current folder,
// then the two beside the program, and keeps the first file read whole.
// When none can be used it shows the error box and returns false.
bool LoadConfigText(ConfigText& text);
// The same search without the box; the file read is added to the list
// when there is one. When no file can be used the message, when given,
// says why for each file tried (NUL-terminated).
ConfigSearch SearchConfigText(ConfigText& text, ConfigFiles* files, UnitList* message);
bool FindConfigText(ConfigText& text, ConfigFiles* files);

// The name beside the program file, in a buffer of its own (Release it), or
// null when the program's path cannot be had whole.
WCHAR* BesideProgram(const WCHAR* name);

// True when the name leads to an existing file that is one of the
// candidates above, the same file by identity rather than by spelling, and
// also when that cannot be told: a call it needs (opening a file, asking its
// identity, reading "VELMRC") failed other than for a missing file. Reads
// nothing and logs nothing.
bool IsConfigFile(const WCHAR* name);

// Reads one file, and only one on a disk (not a pipe or a device). On success the text's previous buffer (if any) is released
// and replaced; on failure the text is left as it was, and the failure,
// when asked for, says why.
bool ReadConfigFile(const WCHAR* name, ConfigText& text, FileFailure* failure = nullptr);
// The same without the log line and without taking the name, for files
// that are not configuration; a file of more than `most` bytes is refused
// unread.
bool ReadDiskFile(const WCHAR* name, ConfigText& text, uint64_t most, FileFailure* failure = nullptr);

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
// Gives back the bytes only, once every token is taken; the name stays.
void ReleaseConfigBytes(ConfigText& text);
void ReleaseConfigText(ConfigText& text);
