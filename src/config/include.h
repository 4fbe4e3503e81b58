// The include declaration: a configuration file that reads other files
// where it names them, so that the user's own few sequences sit in a small
// file of their own on top of the shipped sets. The files of one load form
// a tree; the parsers of all of them share its state.
#pragma once

#include <stdint.h>

#include "../compose/growable_list.h"
#include "../platform/win32.h"
#include "config_text.h"
#include "parser.h"

// Includes may nest this deep below the configuration file.
constexpr uint32_t maxIncludeDepth = 8;

struct IncludedFile {
  FileIdentity identity;
  bool known;      // false when the identity could not be asked
  bool open;       // being read now: including it again is a cycle
  uint32_t parent;  // the file that included it; noParent for the first
};

constexpr uint32_t noParent = 0xFFFFFFFF;

template <>
inline const char* ListDescription<IncludedFile>() { return "GrowableList<IncludedFile> too long"; }

struct ConfigTree {
  // Every file read, by its number in the table's sources.
  GrowableList<IncludedFile> files;
  uint32_t depth;  // includes open below the configuration file
};

// Makes the parser, already set up for the configuration file `name` (or
// null), the first of the tree.
void StartTree(ConfigTree& tree, ConfigParser& parser, const WCHAR* name);
void ReleaseTree(ConfigTree& tree);

// True when `file` was included, directly or through others, by `ancestor`.
bool FileIsBelow(const ConfigTree& tree, uint32_t file, uint32_t ancestor);

// Reads and parses the file the declaration on `line` names, as written
// (NUL-terminated): a relative name beside the including file, or else
// beside the program, where the shipped sets are installed. Errors of the
// included file join the parser's; a cycle, a file that cannot be read and
// nesting past maxIncludeDepth are errors on `line`.
void IncludeFile(ConfigParser& parser, const WCHAR* written, uint64_t line);
