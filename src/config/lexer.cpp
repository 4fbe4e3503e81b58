#include "lexer.h"

#include "../platform/win32.h"

namespace {

constexpr uint8_t lineFeed = 0x0A;
constexpr uint8_t carriageReturn = 0x0D;

// Each byte's kind in one load, as the lexer asks about every byte of the
// text: a blank, a hexadecimal digit, or a byte that ends a comment.
constexpr uint8_t blankByte = 1;
constexpr uint8_t hexByte = 2;
constexpr uint8_t commentEnd = 4;

struct ByteKinds {
  uint8_t of[256];
};

constexpr ByteKinds MakeByteKinds() {
  ByteKinds kinds = {};
  kinds.of[' '] = kinds.of[0x09] = kinds.of[0x0B] = kinds.of[0x0C] = blankByte;
  kinds.of[0] = kinds.of[lineFeed] = kinds.of[carriageReturn] = commentEnd;
  for (int c = '0'; c <= '9'; ++c) kinds.of[c] = hexByte;
  for (int c = 'A'; c <= 'F'; ++c) kinds.of[c] = kinds.of[c + 0x20] = hexByte;
  return kinds;
}

constexpr ByteKinds byteKinds = MakeByteKinds();

bool IsHexDigit(uint8_t byte) { return (byteKinds.of[byte] & hexByte) != 0; }

uint32_t DigitValue(uint8_t digit) {
  if (digit <= '9') return digit - '0';
  return (digit | 0x20) - 'a' + 10;
}

// The byte that ends the comment at `cursor`. Comments can be most of a
// file's bytes (a converted set names each result in one), so they are
// stepped over eight bytes at a time while eight are left before the NUL:
// a word without a byte below 14 holds no NUL, LF or CR.
const uint8_t* CommentEnd(const uint8_t* cursor, const uint8_t* limit) {
  constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  while (limit - cursor >= 8) {
    uint64_t word;
    memcpy(&word, cursor, 8);
    uint64_t low = (word - ones * (carriageReturn + 1)) & ~word & highs;
    if (low != 0) {
      // The lowest mark is the first byte below 14: a borrow only ever
      // marks bytes after it. Both targets store words lowest byte first.
      cursor += __builtin_ctzll(low) / 8;
      break;
    }
    cursor += 8;
  }
  while ((byteKinds.of[*cursor] & commentEnd) == 0) ++cursor;
  return cursor;
}

// Whitespace and comments, until the first byte that starts a token. Every
// stop condition includes NUL, and the text always ends in one, so this
// cannot run past the text.
void SkipBlanksAndComments(Lexer& lexer) {
  const uint8_t* cursor = lexer.cursor;
  for (;;) {
    uint8_t byte = *cursor;
    if ((byteKinds.of[byte] & blankByte) != 0) {
      ++cursor;
    } else if (byte == lineFeed) {
      ++lexer.line;
      ++cursor;
    } else if (byte == carriageReturn) {
      // CR LF is one line break, a lone CR another.
      ++lexer.line;
      ++cursor;
      if (*cursor == lineFeed) ++cursor;
    } else if (byte == '#') {
      // The line break that ends the comment is counted as whitespace.
      cursor = CommentEnd(cursor, lexer.limit);
    } else {
      lexer.cursor = cursor;
      return;
    }
  }
}

void SetToken(Token& token, TokenKind kind, uint64_t line, const uint8_t* begin, const uint8_t* end) {
  token.kind = kind;
  token.line = line;
  token.begin = begin;
  token.end = end;
}

// A string may hold NUL bytes, so only the limit ends a string that is never
// closed. Such a string becomes an Invalid token for its opening delimiter on
// the line where it opened, which is the line the user has to look at; the
// rest of the text is passed over and End follows.
void ReadString(Lexer& lexer, Token& token, uint8_t closing) {
  const uint8_t* opening = lexer.cursor;
  uint64_t openingLine = lexer.line;
  const uint8_t* scan = opening + 1;
  // Only a byte below 0x0E can be a line break or the end of the text, so
  // most bytes cost one compare besides the delimiter's.
  for (;; ++scan) {
    uint8_t byte = *scan;
    if (byte == closing) break;
    if (byte > carriageReturn) continue;
    if (scan >= lexer.limit) {
      SetToken(token, TokenKind::Invalid, openingLine, opening, opening + 1);
      lexer.cursor = lexer.limit;
      return;
    }
    // CR LF counts once, at its LF. scan[1] is at most the terminating NUL.
    if (byte == lineFeed || (byte == carriageReturn && scan[1] != lineFeed)) ++lexer.line;
  }
  SetToken(token, TokenKind::String, lexer.line, opening + 1, scan);
  lexer.cursor = scan + 1;
}

void ReadNumber(Lexer& lexer, Token& token) {
  const uint8_t* begin = lexer.cursor;
  while (IsHexDigit(*lexer.cursor)) ++lexer.cursor;
  SetToken(token, TokenKind::Number, lexer.line, begin, lexer.cursor);
}

void ReadSingleByte(Lexer& lexer, Token& token, TokenKind kind) {
  SetToken(token, kind, lexer.line, lexer.cursor, lexer.cursor + 1);
  ++lexer.cursor;
}

// The words of the language. Before they existed a word's first byte was a
// Number or an Invalid token and the byte after it an Invalid one, so a
// text without them lexes as it always did.
bool AtWord(const uint8_t* cursor, const char* word) {
  int length = 0;
  for (; word[length] != 0; ++length) {
    if (cursor[length] != static_cast<uint8_t>(word[length])) return false;
  }
  uint8_t next = cursor[length];
  bool runsOn = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') ||
                next == '_';
  return !runsOn;
}

struct Word {
  const char* text;
  int length;
  TokenKind kind;
};

const Word words[] = {
    {"include", 7, TokenKind::Include},
    {"codepoint", 9, TokenKind::CodePoint},
    {"hint", 4, TokenKind::Hint},
    {"beep", 4, TokenKind::Beep},
};

// A word at the cursor becomes its token; false when none is there. Most
// tokens here are code points, so their first byte alone turns them away.
bool ReadWord(Lexer& lexer, Token& token) {
  uint8_t first = *lexer.cursor;
  if (first != 'i' && first != 'c' && first != 'h' && first != 'b') return false;
  for (const Word& word : words) {
    if (!AtWord(lexer.cursor, word.text)) continue;
    SetToken(token, word.kind, lexer.line, lexer.cursor, lexer.cursor + word.length);
    lexer.cursor += word.length;
    return true;
  }
  return false;
}

}  // namespace

Lexer StartLexer(const uint8_t* start, const uint8_t* limit) { return Lexer{start, 1, limit}; }

void NextToken(Lexer& lexer, Token& token) {
  SkipBlanksAndComments(lexer);
  uint8_t byte = *lexer.cursor;
  switch (byte) {
    case 0:
      // The cursor stays on the NUL so that every later call ends here too.
      SetToken(token, TokenKind::End, lexer.line, lexer.cursor, lexer.cursor + 1);
      return;
    case '"':
    case '\'':
      ReadString(lexer, token, byte);
      return;
    case '<':
      ReadString(lexer, token, '>');
      return;
    case '+':
      ReadSingleByte(lexer, token, TokenKind::Plus);
      return;
    case ':':
      ReadSingleByte(lexer, token, TokenKind::Colon);
      return;
    case ';':
      ReadSingleByte(lexer, token, TokenKind::Semicolon);
      return;
    default:
      if (ReadWord(lexer, token)) return;
      if (IsHexDigit(byte)) {
        ReadNumber(lexer, token);
      } else {
        ReadSingleByte(lexer, token, TokenKind::Invalid);
      }
      return;
  }
}

uint32_t HexValue(const uint8_t* begin, const uint8_t* end) {
  uint32_t value = 0;
  for (const uint8_t* digit = begin; digit < end; ++digit) value = value * 16 + DigitValue(*digit);
  return value;
}
