#include "include.h"

#include "../app/memory.h"
#include "../log/log.h"
#include "lexer.h"

namespace {

bool IsSeparator(WCHAR unit) { return unit == WIDE('\\') || unit == WIDE('/'); }

bool IsAbsolute(const WCHAR* name) {
  if (IsSeparator(name[0])) return true;
  bool letter = (name[0] >= WIDE('A') && name[0] <= WIDE('Z')) || (name[0] >= WIDE('a') && name[0] <= WIDE('z'));
  return letter && name[1] == WIDE(':');
}

uint64_t Length(const WCHAR* text) {
  uint64_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The length of the folder part of a path, its last separator included; 0
// for a bare name.
uint64_t FolderLength(const WCHAR* path) {
  uint64_t folder = 0;
  for (uint64_t i = 0; path[i] != 0; ++i) {
    if (IsSeparator(path[i])) folder = i + 1;
  }
  return folder;
}

// The folder part of `path` followed by `name`, in a buffer of its own.
WCHAR* Beside(const WCHAR* path, uint64_t folderLength, const WCHAR* name) {
  uint64_t nameLength = Length(name);
  WCHAR* joined = AllocateUnits(static_cast<int64_t>(folderLength + nameLength + 1));
  memcpy(joined, path, folderLength * sizeof(WCHAR));
  memcpy(joined + folderLength, name, (nameLength + 1) * sizeof(WCHAR));
  return joined;
}

// Reads the file `name` in the folder `path` begins with; returns its name, which the text refers to,
// in a buffer of its own, or null when it cannot be read.
WCHAR* ReadBeside(const WCHAR* path, uint64_t folderLength, const WCHAR* name, ConfigText& text) {
  WCHAR* joined = Beside(path, folderLength, name);
  if (ReadConfigFile(joined, text)) return joined;
  Release(joined);
  return nullptr;
}

// Beside the program file, where the installer puts the shipped sets.
WCHAR* ReadBesideProgram(const WCHAR* name, ConfigText& text) {
  WCHAR* joined = BesideProgram(name);
  if (joined != nullptr && ReadConfigFile(joined, text)) return joined;
  Release(joined);
  return nullptr;
}

// The name the included file was read by (see ReadBeside), or null.
WCHAR* ReadIncluded(const ConfigParser& parser, const WCHAR* written, ConfigText& text) {
  if (IsAbsolute(written)) return ReadBeside(written, 0, written, text);
  const WCHAR* including = parser.fileName != nullptr ? parser.fileName : WIDE("");
  WCHAR* read = ReadBeside(including, FolderLength(including), written, text);
  return read != nullptr ? read : ReadBesideProgram(written, text);
}

// The file's earlier entry in the tree, or noParent when it is new.
uint32_t EarlierEntry(const ConfigTree& tree, const IncludedFile& file) {
  if (!file.known) return noParent;
  for (uint64_t i = 0; i < tree.files.size; ++i) {
    const IncludedFile& other = tree.files.start[i];
    if (other.known && SameFile(other.identity, file.identity)) return static_cast<uint32_t>(i);
  }
  return noParent;
}

void AppendErrors(ErrorList& errors, const ErrorList& more) {
  for (uint64_t i = 0; i < more.size; ++i) AppendUnit(errors, more.start[i]);
}

void ParseIncluded(ConfigParser& parser, ConfigText& text, const IncludedFile& entry) {
  ConfigTree& tree = *parser.tree;
  ConfigParser child = {};
  child.token.kind = TokenKind::Invalid;
  child.lexer = StartLexer(ConfigTextStart(text), ConfigTextEnd(text));
  child.table = parser.table;
  child.ok = true;
  child.tree = &tree;
  child.fileName = text.name;
  child.tally = &TallyOf(parser);
  child.file = AddSource(*parser.table, text.name);
  AppendElement(tree.files, entry);
  ++tree.depth;
  ParseDeclarations(child);
  --tree.depth;
  tree.files.start[child.file].open = false;
  AppendErrors(parser.errors, child.errors);
  if (!child.ok) parser.ok = false;
  ReleaseConfigParser(child);
}

}  // namespace

void StartTree(ConfigTree& tree, ConfigParser& parser, const WCHAR* name) {
  tree = ConfigTree{};
  parser.tree = &tree;
  // Errors name the file they are in; the configuration file is named as
  // it was opened, or by its usual name.
  if (name == nullptr) name = WIDE("velmrc");
  parser.file = AddSource(*parser.table, name);
  parser.fileName = name;
  IncludedFile first = {};
  first.known = IdentifyFile(name, first.identity);
  first.open = true;
  first.parent = noParent;
  AppendElement(tree.files, first);
}

void ReleaseTree(ConfigTree& tree) { ReleaseList(tree.files); }

bool FileIsBelow(const ConfigTree& tree, uint32_t file, uint32_t ancestor) {
  while (file < tree.files.size) {
    if (file == ancestor) return true;
    file = tree.files.start[file].parent;
  }
  return false;
}

void IncludeFile(ConfigParser& parser, const WCHAR* written, uint64_t line) {
  ConfigTree& tree = *parser.tree;
  if (tree.depth >= maxIncludeDepth) {
    ReportConfigError(parser, line, WIDE("includes nested more than 8 levels deep: \""), written, WIDE("\"."));
    return;
  }
  ConfigText text = {};
  WCHAR* name = ReadIncluded(parser, written, text);
  if (name == nullptr) {
    ReportConfigError(parser, line, WIDE("cannot read the included file \""), written, WIDE("\"."));
    return;
  }
  TextEncoding encoding = EncodingOf(text);
  if (encoding != TextEncoding::Utf8) {
    // The name the user wrote, in quotes as when it cannot be read.
    ReportConfigError(parser, line, WIDE("the included file \""), written, EncodingAdvice(encoding, true));
    ReleaseConfigText(text);
    Release(name);
    return;
  }
  IncludedFile entry = {};
  entry.known = IdentifyFile(text.name, entry.identity);
  entry.open = true;
  entry.parent = parser.file;
  uint32_t earlier = EarlierEntry(tree, entry);
  if (earlier != noParent && tree.files.start[earlier].open) {
    ReportConfigError(parser, line, WIDE("include cycle: \""), written, WIDE("\" is being read already."));
  } else if (earlier != noParent) {
    // Its sequences are in the table already.
    LogLine(LogLevel::Info, "Read already: ", LogWideText{text.name});
  } else {
    ParseIncluded(parser, text, entry);
  }
  ReleaseConfigText(text);
  Release(name);
}
