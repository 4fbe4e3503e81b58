// Writes another compose key into the user's configuration file: only the
// value of the declaration that counts (the file's last one) changes, or,
// when the file declares none, a new declaration goes at its end. Every
// other byte stays as it was. The text goes to a new file beside it, which
// then replaces the old one in one step, so a failure at any point leaves
// the old file whole.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// Where the value of the file's last compose key declaration stands, as
// byte offsets from the text's first byte (a byte-order mark included).
struct KeyDeclaration {
  bool found;
  uint64_t begin;
  uint64_t end;
  uint32_t value;
  // An include comes after it: an included file may declare the key that
  // counts.
  bool includeFollows;
};

// The text is followed by a NUL, as a read configuration text is.
// Declarations begin at the start and after each semicolon, as the parser
// reads them; a colon there followed by a number is a compose key.
KeyDeclaration FindLastComposeKey(const uint8_t* data, uint64_t length);

// The edited text, in a block of its own (Release it); length in bytes.
struct EditedText {
  uint8_t* data;
  uint64_t length;
};
// The text with the key written in hexadecimal digits in place of the last
// declaration's value, or with ":KEY;" and a line end after the last line
// (in the file's own line ends, CR LF when it has any). The new declaration
// goes at the end also when the running key (0: not known) came from a file
// that the user's file includes after its own last declaration: only a
// declaration read after that file's counts.
EditedText EditComposeKey(const uint8_t* data, uint64_t length, uint32_t key, uint32_t runningKey = 0);

enum class KeyWriteResult : uint8_t {
  Written = 0,
  Unreadable = 1,   // the file is gone or cannot be read
  ReadOnly = 2,     // its read-only attribute is set
  WriteFailed = 3,  // the new file could not be written, or could not replace the old one
  Changed = 4,      // the file was written by someone else meanwhile
};

KeyWriteResult WriteComposeKey(const WCHAR* name, uint32_t key, uint32_t runningKey = 0);
