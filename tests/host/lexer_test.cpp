// The lexer: what each byte starts, line counting, comments, strings, the
// end of the text and hexadecimal values.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "config/lexer.h"

using namespace std::string_literals;

namespace {

// A text as the reader hands it over: the bytes and a NUL after them.
struct Text {
  // The NUL goes into the string itself, so storage.size() counts it and limit() can be worked out
  // from the size. NUL bytes already inside the text are kept, because a std::string carries its
  // own length.
  explicit Text(const std::string& bytes) : storage(bytes) { storage.push_back('\0'); }
  const uint8_t* start() const { return reinterpret_cast<const uint8_t*>(storage.data()); }
  // Points at the appended NUL, not past it: for the text "1" the storage holds two bytes and the
  // limit is start() + 1. Both pointers reach into storage, so a Text must outlive the lexer and
  // the tokens made from it.
  const uint8_t* limit() const { return start() + storage.size() - 1; }
  std::string storage;
};

// The letters are the alphabet of the expected strings in the tables below, so changing one means
// changing every row that uses it.
char KindLetter(TokenKind kind) {
  switch (kind) {
    case TokenKind::Colon:
      return ':';
    case TokenKind::Plus:
      return '+';
    case TokenKind::Semicolon:
      return ';';
    case TokenKind::Number:
      return 'N';
    case TokenKind::String:
      return 'S';
    case TokenKind::End:
      return 'E';
    case TokenKind::Invalid:
      return '?';
    case TokenKind::Include:
      return 'I';
    case TokenKind::CodePoint:
      return 'P';
    case TokenKind::Hint:
      return 'H';
    case TokenKind::Beep:
      return 'B';
  }
  // Reached only by a kind that has no case above. No expected string uses this sign, so such a
  // token makes its row fail instead of passing for another kind.
  return '!';
}

// One token as "N[14]@1": kind, the stretch from begin to end (bytes outside
// printable ASCII as \xHH; none for the signs and End), and the line.
std::string Describe(const Token& token) {
  std::string out(1, KindLetter(token.kind));
  // Signs and End print no stretch, so the tables check only their kind and line. Where they begin
  // and end is checked by the LexerBytes and LexerEnd tests.
  bool oneSign = token.kind == TokenKind::Colon || token.kind == TokenKind::Plus || token.kind == TokenKind::Semicolon;
  if (token.kind != TokenKind::End && !oneSign) {
    out += '[';
    // Goes by the token's two pointers and not by a terminator, so a NUL inside a string is
    // printed as \x00 and does not cut the description short.
    for (const uint8_t* p = token.begin; p < token.end; ++p) {
      if (*p >= 0x20 && *p < 0x7F) {
        out += static_cast<char>(*p);
      } else {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", *p);
        out += hex;
      }
    }
    out += ']';
  }
  return out + "@" + std::to_string(token.line);
}

// Every token up to and including the first End, described and joined by
// spaces.
std::string Lex(const std::string& bytes) {
  // Must stay alive for the whole loop: the lexer's cursor and each token's begin and end point
  // into its storage.
  Text text(bytes);
  Lexer lexer = StartLexer(text.start(), text.limit());
  std::string out;
  Token token{};
  // The bound turns a lexer that never reaches End into a failing comparison instead of a test
  // that hangs. The texts in this file yield far fewer than 1000 tokens, so the marker after the
  // loop cannot appear in a good run.
  for (int guard = 0; guard < 1000; ++guard) {
    NextToken(lexer, token);
    if (!out.empty()) out += ' ';
    out += Describe(token);
    if (token.kind == TokenKind::End) return out;
  }
  return out + " (no End)";
}

// The text is a std::string so that a row can hold NUL bytes. It does so only when its literal has
// the s suffix; a plain literal is converted as a C string and ends at its first NUL.
struct LexCase {
  std::string text;
  std::string tokens;
  const char* why;
};

class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, YieldsTheseTokens) {
  const LexCase& c = GetParam();
  EXPECT_EQ(Lex(c.text), c.tokens) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    LineCounting, LexTable,
    ::testing::Values(
        LexCase{"", "E@1", "an empty text ends at once on line 1"},
        LexCase{" \t\v\f", "E@1", "blanks that are not line breaks"},
        LexCase{"\n", "E@2", "LF"},
        LexCase{"\r", "E@2", "a lone CR is a line break"},
        LexCase{"\r\n", "E@2", "CR LF is one line break"},
        LexCase{"\n\r", "E@3", "LF CR is two"},
        LexCase{"\r\r\n", "E@3", "CR, then CR LF"},
        LexCase{"\r\n\r\n\n", "E@4", "two CR LF and an LF"},
        LexCase{"1\r2\n3\r\n4\n\r5", "N[1]@1 N[2]@2 N[3]@3 N[4]@4 N[5]@6 E@6",
                "each token stands on the line it is found on"},
        LexCase{"'a\nb' 1", "S[a\\x0Ab]@2 N[1]@2 E@2", "a string names the line of its closing delimiter"},
        LexCase{"'a\r\nb'", "S[a\\x0D\\x0Ab]@2 E@2", "CR LF inside a string counts once"},
        LexCase{"'a\rb'", "S[a\\x0Db]@2 E@2", "a lone CR inside a string counts"},
        LexCase{"'a\n\rb'", "S[a\\x0A\\x0Db]@3 E@3", "LF CR inside a string counts twice"},
        LexCase{"'\r'\n:", "S[\\x0D]@2 :@3 E@3", "a CR right before the closing delimiter counts"},
        LexCase{"<\n\n>+\n;", "S[\\x0A\\x0A]@3 +@3 ;@4 E@4",
                "later tokens move down by the breaks inside a string"}));

INSTANTIATE_TEST_SUITE_P(
    Comments, LexTable,
    ::testing::Values(
        LexCase{"# only a comment", "E@1", "a comment on the last line ends at the NUL"},
        LexCase{"#a\n#b\r\n#c\r", "E@4", "the break after a comment is counted"},
        LexCase{"14#x", "N[14]@1 E@1", "a comment directly after a Number"},
        LexCase{"14#x\n15", "N[14]@1 N[15]@2 E@2", "the comment ends at the line break"},
        LexCase{"+#c\r\n'a'", "+@1 S[a]@2 E@2", "a comment directly after a sign, ended by CR LF"},
        LexCase{"'a'#'b'\n;", "S[a]@1 ;@2 E@2", "a comment directly after a string hides its quotes"},
        LexCase{"'#';", "S[#]@1 ;@1 E@1", "inside a string # is content"},
        LexCase{"#\n\r;", ";@3 E@3", "a comment ended by LF CR"}));

// A comment of any length, whatever it holds and wherever it lies against
// the end of the text, is whitespace up to its first LF, CR or NUL: the
// text lexes as it does with the comment taken out. Lengths around a word
// of eight bytes, bytes just above and below the breaks, UTF-8.
TEST(LexerComments, AnyCommentEndsAtItsFirstBreakOrNul) {
  const std::string fillers[] = {"x", "\t", "\x0E", "\x0C", "\xC3\xA9", "\xFF", "\x80"};
  const std::string ends[] = {"\n;", "\r;", "\r\n;", "\0;", "", "\n"};
  for (const std::string& filler : fillers) {
    // Runs to one byte past three words of eight, so the break after the comment falls at every
    // position within a word.
    for (size_t length = 0; length <= 25; ++length) {
      // A filler of two bytes may overshoot the length: for length 3 the body gets 4 bytes. The
      // failure message therefore reports body.size() and not length.
      std::string body;
      while (body.size() < length) body += filler;
      for (const std::string& end : ends) {
        // Puts the # at offset 0, 1 or 7 of the text, so the comment also starts at different
        // places within a word, and directly after a sign or a Number.
        for (const std::string& before : {""s, "+"s, "+ 12345"s}) {
          std::string text = before + "#" + body + end;
          // The lexer is compared with itself on the text without the comment. The ending stays in
          // both texts, so a break that is swallowed or counted twice shows up as a different line
          // number.
          EXPECT_EQ(Lex(text), Lex(before + end)) << "comment of " << body.size() << " bytes of " << filler;
        }
      }
    }
  }
}

// Where a word does not match as a whole, its bytes are lexed one by one as if the word did not
// exist. Hex digits still gather into Numbers and each other byte becomes an Invalid token:
// "codepoints" gives c, then o, then de, then p, o, i, n, t and s. Longer or misspelled words
// therefore yield many tokens, not one.
INSTANTIATE_TEST_SUITE_P(
    Words, LexTable,
    ::testing::Values(
        LexCase{":14;", ":@1 N[14]@1 ;@1 E@1", "a compose key declaration"},
        LexCase{"+'a'\"e\":E6;", "+@1 S[a]@1 S[e]@1 :@1 N[E6]@1 ;@1 E@1", "a sequence declaration"},
        LexCase{"face 00e9 DeadBeef", "N[face]@1 N[00e9]@1 N[DeadBeef]@1 E@1", "words of hex digits are Numbers"},
        LexCase{"1g", "N[1]@1 ?[g]@1 E@1", "a Number stops at the first other byte"},
        LexCase{"caps", "N[ca]@1 ?[p]@1 ?[s]@1 E@1", "a word with other letters splits"},
        LexCase{"codepoint'u';hint\"off\"", "P[codepoint]@1 S[u]@1 ;@1 H[hint]@1 S[off]@1 E@1",
                "the code point and hint words, right against their strings"},
        LexCase{"codepoints hint_ hint9", "N[c]@1 ?[o]@1 N[de]@1 ?[p]@1 ?[o]@1 ?[i]@1 ?[n]@1 ?[t]@1 ?[s]@1 "
                "?[h]@1 ?[i]@1 ?[n]@1 ?[t]@1 ?[_]@1 ?[h]@1 ?[i]@1 ?[n]@1 ?[t]@1 N[9]@1 E@1",
                "a word run on into a letter, digit or underscore is no word"},
        LexCase{"cafe codepoin", "N[cafe]@1 N[c]@1 ?[o]@1 N[de]@1 ?[p]@1 ?[o]@1 ?[i]@1 ?[n]@1 E@1",
                "a Number that begins like the word stays a Number"},
        LexCase{"beep'off';", "B[beep]@1 S[off]@1 ;@1 E@1", "the word beep is a token of its own"},
        LexCase{"beeps beep_ beep1", "N[bee]@1 ?[p]@1 ?[s]@1 N[bee]@1 ?[p]@1 ?[_]@1 N[bee]@1 ?[p]@1 N[1]@1 E@1",
                "run on into a letter, an underscore or a digit it lexes as before the word existed"},
        LexCase{"bee beEp", "N[bee]@1 N[beE]@1 ?[p]@1 E@1", "a Number that begins like it, and another case"},
        LexCase{"xa-1", "?[x]@1 N[a]@1 ?[-]@1 N[1]@1 E@1", "each other byte is its own Invalid token"},
        LexCase{"\xC3\xA9", "?[\\xC3]@1 ?[\\xA9]@1 E@1", "UTF-8 outside a string: one Invalid per byte"},
        LexCase{"<a>b>", "S[a]@1 N[b]@1 ?[>]@1 E@1", "< ... > ends at the first >"},
        LexCase{"''\"\"<>", "S[]@1 S[]@1 S[]@1 E@1", "empty strings in all three delimiters"},
        LexCase{"'a\"<b>'", "S[a\"<b>]@1 E@1", "a string may hold the other delimiters"},
        LexCase{"\"it's\"<\">", "S[it's]@1 S[\"]@1 E@1", "quotes inside the other kinds"},
        LexCase{"'\xEF\xBB\xBF'", "S[\\xEF\\xBB\\xBF]@1 E@1", "a byte-order mark inside is plain content"}));

INSTANTIATE_TEST_SUITE_P(
    EndOfText, LexTable,
    ::testing::Values(
        LexCase{"1\0" "2"s, "N[1]@1 E@1", "a NUL outside a string ends the configuration"},
        LexCase{"\n\0\n+"s, "E@2", "nothing after the NUL is counted"},
        LexCase{"'a\0b'c"s, "S[a\\x00b]@1 N[c]@1 E@1", "a NUL inside a string is content"},
        LexCase{"'abc", "?[']@1 E@1", "an unterminated string: Invalid for its opening delimiter"},
        LexCase{"+ 'a\nb\nc", "+@1 ?[']@1 E@3", "it names the line where the string opened"},
        LexCase{"1\n<abc\n", "N[1]@1 ?[<]@2 E@3", "also for < without >"},
        LexCase{"\"a\0b;"s, "?[\"]@1 E@1", "a NUL does not close a string; the text's end does"},
        LexCase{"'a\r", "?[']@1 E@2", "a CR at the very end inside an unterminated string"}));

// What every byte starts when it stands first: e End, w whitespace, m
// comment, s string, n Number, c Colon, p Plus, x Semicolon, i Invalid.
const char* const byteTable[16] = {
    "eiiiiiiiiwwwwwii",  // 00: NUL; tab, LF, vertical tab, form feed, CR
    "iiiiiiiiiiiiiiii",  // 10
    "wismiiisiiipiiii",  // 20: space ! " # $ % & ' ( ) * + , - . /
    "nnnnnnnnnncxsiii",  // 30: 0-9 : ; < = > ?
    "innnnnniiiiiiiii",  // 40: @ A-F G-O
    "iiiiiiiiiiiiiiii",  // 50: P-Z [ \ ] ^ _
    "innnnnniiiiiiiii",  // 60: ` a-f g-o
    "iiiiiiiiiiiiiiii",  // 70: p-z { | } ~ DEL
    "iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiii",
    "iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiii", "iiiiiiiiiiiiiiii",
};

// The upper four bits of the value pick the row of byteTable and the lower four the column: the
// colon, 0x3A, is found in row 3, column 10. The table and the switch below must use the same role
// letters, since a letter without a case falls to default and is expected to be Invalid.
TEST(LexerBytes, EveryByteValueStartsWhatTheTableSays) {
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE("byte " + std::to_string(value));
    char role = byteTable[value / 16][value % 16];
    std::string bytes(1, static_cast<char>(value));
    // A delimiter on its own would be an unterminated string and come back as Invalid, so it gets
    // one byte of content and its closing partner: > for <, and itself for the two quotes. The
    // three bytes explain the offsets expected below: content from 1 to 2, cursor at 3.
    if (role == 's') bytes += value == '<' ? "x>" : "x"s + static_cast<char>(value);
    Text text(bytes);
    Lexer lexer = StartLexer(text.start(), text.limit());
    Token token{};
    NextToken(lexer, token);
    const uint8_t* at = text.start();
    switch (role) {
      case 'e':
        EXPECT_EQ(token.kind, TokenKind::End);
        EXPECT_EQ(token.begin, at);
        break;
      // Whitespace and a lone # both leave nothing to report, so the first token is already End,
      // at the NUL one byte further on. Only LF and CR move the line to 2.
      case 'w':
      case 'm':
        EXPECT_EQ(token.kind, TokenKind::End);
        EXPECT_EQ(token.begin, at + 1);
        EXPECT_EQ(token.line, value == '\n' || value == '\r' ? 2u : 1u);
        break;
      case 's':
        EXPECT_EQ(token.kind, TokenKind::String);
        EXPECT_EQ(token.begin, at + 1);
        EXPECT_EQ(token.end, at + 2);
        EXPECT_EQ(lexer.cursor, at + 3);
        break;
      // Each of these roles yields a token of exactly one byte, the Number too, because the NUL
      // after it ends the run of digits.
      default: {
        TokenKind expected = role == 'n'   ? TokenKind::Number
                             : role == 'c' ? TokenKind::Colon
                             : role == 'p' ? TokenKind::Plus
                             : role == 'x' ? TokenKind::Semicolon
                                           : TokenKind::Invalid;
        EXPECT_EQ(token.kind, expected);
        EXPECT_EQ(token.begin, at);
        EXPECT_EQ(token.end, at + 1);
        EXPECT_EQ(lexer.cursor, at + 1);
        EXPECT_EQ(token.line, 1u);
      }
    }
    // Shows that the first token used up the whole text. The roles that gave End at once have
    // nothing left to check here.
    if (token.kind != TokenKind::End) {
      NextToken(lexer, token);
      EXPECT_EQ(token.kind, TokenKind::End);
    }
  }
}

// The End token covers the NUL, from limit to limit + 1, yet the cursor does not move over it.
// That is what lets a caller ask again after the end and get the same answer without reading
// further. The line is 3: the first line and two LFs.
TEST(LexerEnd, EndComesAgainAtTheSamePlaceAndLine) {
  Text text("+\n\n");
  Lexer lexer = StartLexer(text.start(), text.limit());
  Token token{};
  NextToken(lexer, token);
  ASSERT_EQ(token.kind, TokenKind::Plus);
  NextToken(lexer, token);
  ASSERT_EQ(token.kind, TokenKind::End);
  EXPECT_EQ(token.begin, text.limit());
  EXPECT_EQ(token.end, text.limit() + 1);
  EXPECT_EQ(lexer.cursor, text.limit()) << "the cursor stays on the NUL";
  for (int again = 0; again < 3; ++again) {
    // A fresh token each time, so that values left from the call before cannot make the checks
    // pass.
    Token next{};
    NextToken(lexer, next);
    EXPECT_EQ(next.kind, TokenKind::End);
    EXPECT_EQ(next.begin, token.begin);
    EXPECT_EQ(next.end, token.end);
    EXPECT_EQ(next.line, 3u);
  }
}

TEST(LexerEnd, UnterminatedStringNeverLooksPastTheText) {
  // After the text's NUL the buffer happens to hold a closing quote; a
  // string that ran on past the NUL would find it.
  const uint8_t buffer[] = {'+', '\'', 'a', 'b', 0, '\'', ';', 0};
  // The text ends at the NUL at index 4; the quote at index 5 lies beyond it.
  const uint8_t* limit = buffer + 4;
  Lexer lexer = StartLexer(buffer, limit);
  Token token{};
  NextToken(lexer, token);
  ASSERT_EQ(token.kind, TokenKind::Plus);
  NextToken(lexer, token);
  EXPECT_EQ(token.kind, TokenKind::Invalid);
  EXPECT_EQ(token.begin, buffer + 1);
  EXPECT_EQ(token.end, buffer + 2);
  // The next token is End although a and b are hex digits: the content of the unterminated string
  // is skipped and not lexed again as a Number.
  NextToken(lexer, token);
  EXPECT_EQ(token.kind, TokenKind::End);
  EXPECT_EQ(token.begin, limit);
  EXPECT_EQ(lexer.cursor, limit);
}

// Token pointers are positions in the source text, not a copy. Here < is at 1, the content at 2
// and 3, and > at 4, so the stretch runs from 2 up to 4 and the cursor stands at 5, past the
// closing delimiter.
TEST(LexerStrings, StretchLiesInsideTheTextWithoutDelimiters) {
  Text text(" <ab>");
  Lexer lexer = StartLexer(text.start(), text.limit());
  Token token{};
  NextToken(lexer, token);
  ASSERT_EQ(token.kind, TokenKind::String);
  EXPECT_EQ(token.begin, text.start() + 2);
  EXPECT_EQ(token.end, text.start() + 4);
  EXPECT_EQ(lexer.cursor, text.start() + 5);
}

struct HexCase {
  std::string digits;
  uint32_t value;
};

class HexTable : public ::testing::TestWithParam<HexCase> {};

// The digits pass through the lexer first, so HexValue is given a stretch just as NextToken
// delivers it, with the end one past the last digit.
TEST_P(HexTable, ValueOfTheNumberToken) {
  const HexCase& c = GetParam();
  Text text(c.digits + ";");
  Lexer lexer = StartLexer(text.start(), text.limit());
  Token token{};
  NextToken(lexer, token);
  ASSERT_EQ(token.kind, TokenKind::Number);
  // Makes sure that all digits, however many, came as one token; otherwise the value below would
  // be that of a part.
  ASSERT_EQ(token.end - token.begin, static_cast<ptrdiff_t>(c.digits.size()));
  EXPECT_EQ(HexValue(token.begin, token.end), c.value) << c.digits;
}

// A digit is worth four bits, so eight digits fill the 32-bit result and earlier ones drop out at
// the top: 100000041 has nine digits, the leading 1 is lost and 0x41 remains. Excess digits are
// not an error, and leading zeros do no harm at any length.
INSTANTIATE_TEST_SUITE_P(Values, HexTable,
                         ::testing::Values(HexCase{"0", 0}, HexCase{"9", 9}, HexCase{"a", 10}, HexCase{"A", 10},
                                           HexCase{"f", 15}, HexCase{"F", 15}, HexCase{"14", 0x14},
                                           HexCase{"00e9", 0xE9}, HexCase{"1F600", 0x1F600},
                                           HexCase{"DeadBeef", 0xDEADBEEF}, HexCase{"FFFFFFFF", 4294967295u},
                                           // Only the last eight digits count.
                                           HexCase{"100000000", 0}, HexCase{"100000041", 0x41},
                                           HexCase{"123456789abcdef0", 0x9ABCDEF0},
                                           HexCase{"0000000000000000000000000010FFFF", 0x10FFFF}));

}  // namespace
