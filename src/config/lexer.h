// Cuts the configuration bytes into tokens, one per request, counting lines.
// It neither decodes nor copies: a token only marks a stretch of the text,
// and a byte it does not know becomes an Invalid token for the parser.
#pragma once

#include <stdint.h>

enum class TokenKind : int32_t {
  Colon = 0,
  Plus = 1,
  Semicolon = 2,
  Number = 3,   // a run of hexadecimal digits
  String = 4,   // the content between a pair of delimiters
  End = 5,      // the NUL that ends the text
  Invalid = 6,  // any other single byte
  Include = 7,  // the word include, not run on into a letter or digit
  CodePoint = 8,  // the word codepoint, likewise
  Hint = 9,       // the word hint, likewise
  Beep = 10,      // the word beep, likewise
};

struct Token {
  TokenKind kind;
  // Counted from 1. A String stands on the line of its closing delimiter.
  uint64_t line;
  // First byte of the token; for a String the byte after its opening
  // delimiter; for End the NUL byte.
  const uint8_t* begin;
  // Just past the token; for a String its closing delimiter, so that
  // begin..end is the content without delimiters.
  const uint8_t* end;
};

struct Lexer {
  const uint8_t* cursor;  // next byte to examine
  uint64_t line;          // current line, from 1
  // The NUL after the file's last byte. A string never reads past it, even
  // when its closing delimiter never comes.
  const uint8_t* limit;
};

// A lexer at the start of a text whose terminating NUL is at limit.
Lexer StartLexer(const uint8_t* start, const uint8_t* limit);

// Skips whitespace and comments and fills the token with the next one. At
// the end of the text the cursor stays on the NUL, so End comes again and
// again. A string whose closing delimiter never comes yields an Invalid token
// for its opening delimiter, on the line where it opened, and End after it.
void NextToken(Lexer& lexer, Token& token);

// The value of a Number's digits, modulo 2^32: only the last eight count.
uint32_t HexValue(const uint8_t* begin, const uint8_t* end);
