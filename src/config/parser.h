// Turns the configuration text into the sequence table: the compose key and
// every sequence declaration, with strings decoded from UTF-8 and code
// points written in hexadecimal. An error never stops the parse: it is
// logged, added to the error list, and the parse resumes at a fixed point,
// so one run finds every mistake of the file.
#pragma once

#include <stdint.h>

#include "../compose/table.h"
#include "../compose/table_build.h"
#include "../platform/win32.h"
#include "lexer.h"
#include "unit_list.h"

struct ConfigTree;

// The errors a whole parse reports, included files too: the list and the
// log keep the first keptErrorLimit of them with their notes, and a last
// line counts the rest, so that a file of nothing but mistakes costs no
// more than its own size to report.
constexpr uint64_t keptErrorLimit = 1000;
struct ErrorTally {
  uint64_t kept;
  uint64_t dropped;
  bool dropping;  // the latest error was dropped: so are its notes
};

struct ConfigParser {
  Token token;  // the one token of lookahead
  Lexer lexer;
  UnitListPool spareLists;  // the item lists, kept between declarations
  ComposeTable* table;      // being filled; not owned
  ErrorList errors;
  bool ok;  // false from the first error on
  // Set only when the configuration includes other files: then every error
  // names the file it is in, and the sequences of a file override those of
  // the files it includes. Not owned.
  ConfigTree* tree;
  const WCHAR* fileName;  // the text's file, as it was opened
  uint32_t file;          // its number in the table's sources
  ErrorTally ownTally;    // the configuration file's parser counts here
  ErrorTally* tally;      // an included file's counts in its includer's; null for ownTally
  // Set while a single file's declarations are collected for the table to
  // be built at once: its conflicts are known only at the end, so the other
  // errors wait in `deferred` (the first keptErrorLimit of them, each line
  // ended by CR LF) to be reported in the order of the file. Not owned.
  DeclarationList* declarations;
  DeclarationList collected;  // what `declarations` points to
  // Their keys and results, until the table is built from them.
  UnitList collectedUnits;
  ErrorList deferred;
  uint64_t deferredCount;  // every error that waits, also those not kept
  GrowableList<uint32_t> deferredAt;  // for each one in `deferred`: the declarations before it
  bool includes;  // the single file's parse met the word include
};

// Parses the text from start up to the NUL at limit into the empty table,
// together with every file it includes. `name` is the file the text was read
// from: it is recorded as the table's first source, and included names are
// looked up beside it; without one, beside the current directory.
// Afterwards the parser's ok says whether the text was free of errors and
// its errors hold one line per error (empty when ok). The item lists are
// released already; the error list stays until ReleaseConfigParser.
void ParseConfiguration(ConfigParser& parser, const uint8_t* start, const uint8_t* limit, ComposeTable& table,
                        const WCHAR* name = nullptr);
// The same in two steps, so that the caller can give the text back in
// between: reading takes every token (and reads every included file),
// finishing builds the table of a single file and completes the error list.
void ReadConfiguration(ConfigParser& parser, const uint8_t* start, const uint8_t* limit, ComposeTable& table,
                       const WCHAR* name = nullptr);
void FinishConfiguration(ConfigParser& parser);
// Parses one text's declarations with the parser as it is set up; an
// included file's parse begins here too.
void ParseDeclarations(ConfigParser& parser);
// Releases what the parser still holds: the error list and any kept list.
void ReleaseConfigParser(ConfigParser& parser);

// The steps of a parse, each working on the current token.
// Appends the characters of the Number and String tokens from here on.
void ReadItems(ConfigParser& parser, UnitList& list);
// Consumes a token of that kind, or reports the message without consuming.
void ExpectToken(ConfigParser& parser, TokenKind kind, const WCHAR* message);
// Consumes everything up to and including the next semicolon.
void SkipDeclaration(ConfigParser& parser);
// Clears ok, logs "In line N: message" and appends it to the error list.
void ReportConfigError(ConfigParser& parser, uint64_t line, const WCHAR* message);
// The same for a message with a number in it: text, number, text.
void ReportConfigError(ConfigParser& parser, uint64_t line, const WCHAR* before, uint64_t number, const WCHAR* after);
// The same for a message with a name in it: text, name, text.
void ReportConfigError(ConfigParser& parser, uint64_t line, const WCHAR* before, const WCHAR* name, const WCHAR* after);
// A note that belongs to the error reported last: kept or dropped with it.
void ReportConfigNote(ConfigParser& parser, uint64_t line, const WCHAR* before, uint64_t number, const WCHAR* after);
void ReportConfigNote(ConfigParser& parser, uint64_t line, const WCHAR* text);
// The tally that counts the parser's errors.
ErrorTally& TallyOf(ConfigParser& parser);
// Decodes the String token's bytes from UTF-8 into the list.
void DecodeString(ConfigParser& parser, UnitList& list);
