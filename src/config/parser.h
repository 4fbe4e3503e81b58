// Turns the configuration text into the sequence table: the compose key and
// every sequence declaration, with strings decoded from UTF-8 and code
// points written in hexadecimal. An error never stops the parse: it is
// logged, added to the error list, and the parse resumes at a fixed point,
// so one run finds every mistake of the file.
#pragma once

#include <stdint.h>

#include "../compose/table.h"
#include "../platform/win32.h"
#include "lexer.h"
#include "unit_list.h"

struct ConfigParser {
  Token token;  // the one token of lookahead
  Lexer lexer;
  UnitListPool spareLists;  // the item lists, kept between declarations
  ComposeTable* table;      // being filled; not owned
  ErrorList errors;
  bool ok;  // false from the first error on
};

// Parses the text from start up to the NUL at limit into the empty table.
// Afterwards the parser's ok says whether the text was free of errors and
// its errors hold one line per error (empty when ok). The item lists are
// released already; the error list stays until ReleaseConfigParser.
void ParseConfiguration(ConfigParser& parser, const uint8_t* start, const uint8_t* limit, ComposeTable& table);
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
