// The whole load of a configuration from arbitrary bytes, as start-up does
// it: the text with its terminating NUL, the byte-order mark skipped, the
// lexer and the parser filling a table, the compaction of an accepted
// table, and the release of everything. Besides the sanitizers' checks it
// verifies every token the lexer gives (bounds, kind, content, line), the
// shape of every error line, the table's invariants before and after the
// compaction, that the load leaves no heap block behind, and that the
// outcome (compose key, sequences, results, lines, the error text) is the
// one an independent reading of the language gives.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/memory.h"
#include "config/config_text.h"
#include "config/lexer.h"
#include "config/parser.h"
#include "fuzz_support.h"
#include "platform/host/sim.h"

namespace {

// Runs each fuzz input through the program's lexer and parser and, over the same bytes, through a
// second reader written here, then compares the two. Load lays the bytes out with a NUL behind
// them, counts the line breaks once, and shares that count between the token check, the error line
// check and Reference. The parser and Reference each build a set of sequences, settings and an
// error text, which must match before an accepted table is compacted and checked again. Much of
// the scanning reads one byte ahead without a length test, so it depends on that closing NUL. The
// fuzzer entry point wraps Load in a count of heap blocks.
bool IsHexDigit(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); }

// breaks[i]: the line breaks in the first i bytes of the text. An LF is one,
// a CR is one unless an LF follows it, so CR LF counts once.
std::vector<uint64_t> LineBreaks(const uint8_t* start, const uint8_t* limit) {
  size_t length = static_cast<size_t>(limit - start);
  std::vector<uint64_t> breaks(length + 1, 0);
  for (size_t i = 0; i < length; ++i) {
    // For a CR in the last place, start[i + 1] is the NUL at limit, so the read stays inside the
    // block and the CR counts as a break.
    bool isBreak = start[i] == 0x0A || (start[i] == 0x0D && start[i + 1] != 0x0A);
    breaks[i + 1] = breaks[i] + (isBreak ? 1 : 0);
  }
  return breaks;
}

uint8_t ClosingOf(uint8_t opening) { return opening == '<' ? '>' : opening; }

// Walks the text with a lexer of its own, so the parser later starts afresh from the same bytes.
// Each token is checked against the text and against the one before it, until End.
void CheckTokens(const uint8_t* start, const uint8_t* limit, const std::vector<uint64_t>& breaks) {
  Lexer lexer = StartLexer(start, limit);
  Token token;
  const uint8_t* previousEnd = start;
  uint64_t previousLine = 1;
  // A token other than End uses up at least one byte, so the length plus End bounds the count. A
  // lexer that stops moving forward then fails the check instead of looping for ever.
  size_t budget = static_cast<size_t>(limit - start) + 1;
  for (size_t count = 0;; ++count) {
    FUZZ_CHECK(count <= budget, "more tokens than bytes");
    NextToken(lexer, token);
    int kind = static_cast<int>(token.kind);
    // Tested as a number because the switch below has no default: a value outside the eleven kinds
    // would pass through it unchecked.
    FUZZ_CHECK(kind >= 0 && kind <= 10, "token kind " + std::to_string(kind));
    // The bound is limit + 1 because End covers the NUL itself, which stands at limit.
    FUZZ_CHECK(token.begin >= previousEnd && token.begin <= token.end && token.end <= limit + 1,
               "token outside the text or behind the one before it");
    FUZZ_CHECK(token.line >= previousLine, "line numbers go back");
    const uint8_t* counted = token.kind == TokenKind::String ? token.end : token.begin;
    uint64_t expectedLine = 1 + breaks[static_cast<size_t>(counted - start)];
    FUZZ_CHECK(token.line == expectedLine, "token at offset " + std::to_string(token.begin - start) + " has line " +
                                               std::to_string(token.line) + ", expected " +
                                               std::to_string(expectedLine));
    previousLine = token.line;
    previousEnd = token.end;
    switch (token.kind) {
      case TokenKind::Colon:
      case TokenKind::Plus:
      case TokenKind::Semicolon: {
        const char expected = token.kind == TokenKind::Colon ? ':' : token.kind == TokenKind::Plus ? '+' : ';';
        FUZZ_CHECK(token.end == token.begin + 1 && *token.begin == expected, "wrong punctuation token");
        break;
      }
      case TokenKind::Invalid:
        FUZZ_CHECK(token.end == token.begin + 1, "an Invalid token is one byte");
        break;
      case TokenKind::Include:
      case TokenKind::CodePoint:
      case TokenKind::Hint:
      case TokenKind::Beep: {
        const char* word = token.kind == TokenKind::Include     ? "include"
                           : token.kind == TokenKind::CodePoint ? "codepoint"
                           : token.kind == TokenKind::Hint      ? "hint"
                                                                : "beep";
        size_t length = strlen(word);
        // The byte behind the word can be read even when the word ends the text, because the NUL
        // follows.
        uint8_t next = *token.end;
        bool runsOn = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') ||
                      next == '_';
        FUZZ_CHECK(token.end == token.begin + length && memcmp(token.begin, word, length) == 0 && !runsOn,
                   std::string("a word token is the whole word ") + word);
        break;
      }
      case TokenKind::Number:
        FUZZ_CHECK(token.end > token.begin, "empty Number");
        for (const uint8_t* p = token.begin; p < token.end; ++p) FUZZ_CHECK(IsHexDigit(*p), "Number with a non-digit");
        FUZZ_CHECK(!IsHexDigit(*token.end), "Number stops before its last digit");
        break;
      case TokenKind::String: {
        // This comes before the reads below: with begin past start, begin[-1] is a byte of the
        // text, and with end before limit the closing delimiter is one too, not the final NUL.
        FUZZ_CHECK(token.begin > start && token.end < limit, "String delimiters outside the text");
        uint8_t opening = token.begin[-1];
        FUZZ_CHECK(opening == '"' || opening == '\'' || opening == '<', "String without an opening delimiter");
        FUZZ_CHECK(*token.end == ClosingOf(opening), "String without its closing delimiter");
        FUZZ_CHECK(memchr(token.begin, ClosingOf(opening), static_cast<size_t>(token.end - token.begin)) == nullptr,
                   "String runs past its closing delimiter");
        // The token's end stops before the closing delimiter. Stepping over it here makes the next
        // token fail the order check if it begins on that delimiter.
        previousEnd = token.end + 1;
        break;
      }
      case TokenKind::End: {
        // Only a NUL is asked for, not the one at limit: a NUL inside the input, outside strings
        // and comments, ends the tokens early as well.
        FUZZ_CHECK(*token.begin == 0 && token.end == token.begin + 1, "End not at a NUL");
        Token again;
        NextToken(lexer, again);
        // Asking again at the end must give the same End. Recovery that skips to a semicolon
        // relies on this when the text runs out first.
        FUZZ_CHECK(again.kind == TokenKind::End && again.begin == token.begin && again.line == token.line,
                   "End does not repeat");
        return;
      }
    }
  }
}

// "In line N: message" lines, each ended by CR LF, with N on the text; in a
// text that includes, "In velmrc, line N: message".
void CheckErrorList(const ErrorList& errors, uint64_t lastLine, bool named) {
  // Messages that are matched whole. Those that carry a number or a file name are taken apart
  // piece by piece further down.
  static const std::u16string plain[] = {
      u"unexpected token, expected declaration.",
      u"expected a character code.",
      u"expected a semicolon.",
      u"expected a string or a character code.",
      u"expected a colon.",
      u"malformed UTF-8 character detected",
      u"sequence would shadow or be shadowed by another one due to shared prefix.",
      u"the code point trigger is 1 to 4 keys.",
      u"the hint's pause is \"100\" to \"10000\" milliseconds or \"off\".",
      u"beep takes \"on\" or \"off\".",
  };
  std::u16string text(reinterpret_cast<const char16_t*>(errors.start), errors.size);
  size_t at = 0;
  // Reads a decimal number and moves p behind it. A lone 0 passes here, so each caller tests the
  // range it needs.
  auto digits = [&text](size_t& p) {
    size_t first = p;
    uint64_t value = 0;
    while (p < text.size() && text[p] >= u'0' && text[p] <= u'9') value = value * 10 + (text[p++] - u'0');
    FUZZ_CHECK(p > first && (p - first == 1 || text[first] != u'0'), "a number without digits or with a leading 0");
    return value;
  };
  // Moves p only when the text matches, so after a failed try the next alternative can start from
  // the same place.
  auto literal = [&text](size_t& p, const std::u16string& expected) {
    if (text.compare(p, expected.size(), expected) != 0) return false;
    p += expected.size();
    return true;
  };
  uint64_t errorLines = 0;
  while (at < text.size()) {
    size_t lineEnd = text.find(u"\r\n", at);
    FUZZ_CHECK(lineEnd != std::u16string::npos, "error text not ended by CR LF");
    // Past the first thousand errors one last line counts the rest.
    if (literal(at, u"\u2026 and ")) {
      // The count line may stand only after exactly keptErrorLimit errors, notes not counted.
      FUZZ_CHECK(errorLines == keptErrorLimit, "a count line after " + std::to_string(errorLines) + " errors");
      uint64_t more = 0;
      size_t first = at, numberEnd = text.find(u' ', at);
      FUZZ_CHECK(numberEnd < lineEnd && numberEnd > first && text[first] != u'0', "a count without digits");
      // Digits in groups of three from the right, a comma between groups.
      for (; at < numberEnd; ++at) {
        // Counted from the right, each fourth place is a comma. In "1,234" the distances to the
        // end are 5, 4, 3, 2, 1, and only the 4 divides by four.
        bool comma = (numberEnd - at) % 4 == 0;
        FUZZ_CHECK(comma ? text[at] == u',' : text[at] >= u'0' && text[at] <= u'9', "a count out of its groups");
        if (!comma) more = more * 10 + (text[at] - u'0');
      }
      // The number decides between singular and plural, and nothing may follow this line's CR LF.
      FUZZ_CHECK(literal(at, more == 1 ? u" more error" : u" more errors") && at == lineEnd &&
                     lineEnd + 2 == text.size(),
                 "the count line is not the last, or not as written");
      return;
    }
    FUZZ_CHECK(literal(at, named ? u"In velmrc, line " : u"In line "), "error line without its place");
    uint64_t line = digits(at);
    FUZZ_CHECK(line >= 1 && line <= lastLine, "error names line " + std::to_string(line) + " of " +
                                                   std::to_string(lastLine));
    FUZZ_CHECK(literal(at, u": "), "no \": \" after the line number");
    std::u16string message = text.substr(at, lineEnd - at);
    // A note belongs to the error above it and is not counted, in step with the limit, which
    // counts errors alone.
    if (message.compare(0, 8, u"  note: ") != 0) ++errorLines;
    bool known = false;
    for (const std::u16string& m : plain) known = known || message == m;
    // literal and digits may have moved p before an alternative fails as a whole, so p goes back
    // to the start of the message before each one.
    size_t p = at;
    if (!known && literal(p, u"invalid unicode code point: ")) {
      uint64_t value = digits(p);
      // The number quoted must really be no code point: 55296, which is D800, passes, while 65
      // would be reported as an unknown message.
      known = p == lineEnd && (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF));
    }
    p = at;
    if (!known && literal(p, named ? u"  note: sequence declared in velmrc, line " : u"  note: sequence declared in line ")) {
      uint64_t other = digits(p);
      // A conflict can only be with a sequence read earlier, so its line is at most the line of
      // the error.
      known = literal(p, u" shares prefix.") && p == lineEnd && other >= 1 && other <= line;
    }
    p = at;
    if (!known && literal(p, u"  note: ")) {
      uint64_t more = digits(p);
      known = literal(p, u" more sequences share prefix.") && p == lineEnd && more >= 1;
    }
    p = at;
    if (!known && named) {
      // The fixed parts of the unreadable file message take 31 and 2 units, so 34 means a name of
      // at least one unit.
      known = message == u"expected a file name in quotes." ||
              message == u"a file name cannot hold a control character." ||
              (literal(p, u"cannot read the included file \"") && message.size() >= 34 &&
               message.compare(message.size() - 2, 2, u"\".") == 0);
    }
    FUZZ_CHECK(known, "unknown error message " + fuzz::Hex(message));
    at = lineEnd + 2;
  }
}

// An independent reading of the configuration language, written from its
// rules alone: its own tokens, items, recoveries and error texts, and a
// plain map for the table. The program's parse must agree with it exactly:
// the same compose key, the same sequences with the same results and
// declaration lines, and the same error text unit for unit.
class Reference {
 public:
  // Reads the tokens twice. The first pass only settles named, which has to be known before the
  // first error is written because it changes the start of each error line. The text and the
  // breaks are borrowed and must outlive the object.
  Reference(const uint8_t* start, const uint8_t* limit, const std::vector<uint64_t>& breaks)
      : text_(start), length_(static_cast<size_t>(limit - start)), breaks_(breaks) {
    // A text with the word include anywhere a token starts is one of a tree
    // of files: its errors name it.
    for (Next(); kind_ != TokenKind::End; Next()) named = named || kind_ == TokenKind::Include;
    // The first pass left the position at End, so it is rewound and the first token read again
    // before the declarations.
    at_ = 0;
    Next();
    for (;;) {
      if (kind_ == TokenKind::Plus) {
        SequenceDeclaration();
      } else if (kind_ == TokenKind::Colon) {
        ComposeKeyDeclaration();
      } else if (kind_ == TokenKind::Include) {
        IncludeDeclaration();
      } else if (kind_ == TokenKind::Beep) {
        BeepDeclaration();
      } else if (kind_ == TokenKind::Hint) {
        HintDeclaration();
      } else if (kind_ == TokenKind::CodePoint) {
        CodePointDeclaration();
      } else if (kind_ == TokenKind::End) {
        CutErrors();
        return;
      } else {
        // A token that starts no declaration costs one error, however many follow it up to the
        // semicolon: "41 42;" gives one. A lone semicolon gives one too, and Skip takes just that
        // token.
        Error(line_, u"unexpected token, expected declaration.");
        Skip();
      }
    }
  }

  // 0 stands for no compose key declared. Load does not compact a table whose key is 0, even when
  // the parse had no errors.
  uint32_t composeKey = 0;
  bool beepOff = false;
  // The pause that holds when the text has no valid hint declaration; 0 means off.
  uint32_t hintDelay = 600;
  std::u16string codePointTrigger;
  fuzz::Sequences stored;
  std::vector<std::u16string> storedInOrder;  // as inserting numbers them
  std::u16string errors;
  bool named = false;

 private:
  static bool Blank(uint8_t b) { return b == ' ' || b == 9 || b == 10 || b == 11 || b == 12 || b == 13; }
  static bool WordGoesOn(uint8_t b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
  }
  // The word include at `at`, compared byte by byte: the text's NUL ends a
  // shorter one.
  bool StartsWord(size_t at, const char* word) const {
    size_t length = strlen(word);
    for (size_t i = 0; i < length; ++i) {
      if (text_[at + i] != static_cast<uint8_t>(word[i])) return false;
    }
    // The word must end here. "beeps" is no word, so it is read as the Number bee followed by two
    // Invalid tokens, p and s.
    return !WordGoesOn(text_[at + length]);
  }

  struct Word {
    const char* text;
    TokenKind kind;
  };

  // The language's word at `at`, or null. A word starts with a letter, so
  // no hexadecimal number is taken for one.
  const Word* WordAt(size_t at) const {
    static const Word words[] = {{"include", TokenKind::Include},
                                 {"beep", TokenKind::Beep},
                                 {"hint", TokenKind::Hint},
                                 {"codepoint", TokenKind::CodePoint}};
    for (const Word& word : words) {
      if (StartsWord(at, word.text)) return &word;
    }
    return nullptr;
  }

  uint64_t LineAt(size_t offset) const { return 1 + breaks_[offset]; }

  void Set(TokenKind kind, size_t begin, size_t end, uint64_t line) {
    kind_ = kind;
    begin_ = begin;
    end_ = end;
    line_ = line;
  }

  // Leaves the next token in kind_, begin_, end_ and line_, and at_ behind it. A comment stops at
  // its line break, which the next round skips as a blank.
  void Next() {
    for (;;) {
      while (Blank(text_[at_])) ++at_;
      if (text_[at_] != '#') break;
      while (text_[at_] != 0 && text_[at_] != 10 && text_[at_] != 13) ++at_;
    }
    uint8_t b = text_[at_];
    if (b == 0) {
      // at_ stays on the NUL, so each further call gives End again.
      Set(TokenKind::End, at_, at_ + 1, LineAt(at_));
    } else if (b == '"' || b == '\'' || b == '<') {
      uint8_t closing = b == '<' ? '>' : b;
      // Only the length ends this scan, not a NUL: inside a string a NUL is content like other
      // bytes.
      size_t scan = at_ + 1;
      while (scan < length_ && text_[scan] != closing) ++scan;
      if (scan >= length_) {
        // An opening delimiter that is never closed gives one Invalid token of one byte, and the
        // rest of the text is dropped, so End comes next.
        Set(TokenKind::Invalid, at_, at_ + 1, LineAt(at_));
        at_ = length_;
      } else {
        Set(TokenKind::String, at_ + 1, scan, LineAt(scan));
        at_ = scan + 1;
      }
    } else if (const Word* word = WordAt(at_)) {
      // Words are tried before hexadecimal digits because some begin with them: otherwise "beep"
      // would be cut into the Number bee and a p.
      size_t length = strlen(word->text);
      Set(word->kind, at_, at_ + length, LineAt(at_));
      at_ += length;
    } else if (IsHexDigit(b)) {
      size_t end = at_;
      while (IsHexDigit(text_[end])) ++end;
      Set(TokenKind::Number, at_, end, LineAt(at_));
      at_ = end;
    } else {
      TokenKind kind = b == '+' ? TokenKind::Plus : b == ':' ? TokenKind::Colon : b == ';' ? TokenKind::Semicolon
                                                                                         : TokenKind::Invalid;
      Set(kind, at_, at_ + 1, LineAt(at_));
      ++at_;
    }
  }

  static std::u16string Decimal(uint64_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
  }

  // The list keeps the first thousand errors with their notes; the notes
  // of the rest go with them, and one line counts those errors.
  void CutErrors() {
    std::u16string kept;
    uint64_t count = 0, dropped = 0;
    bool keeping = true;
    for (size_t at = 0; at < errors.size();) {
      // Finding the first CR LF is enough, because a file name with a control character is refused
      // before it could be quoted in a message.
      size_t end = errors.find(u"\r\n", at) + 2;
      // Skips the place at the start of the line: the first ": " after "line " ends it, with or
      // without the file's name before it.
      size_t message = errors.find(u": ", errors.find(u"line ", at)) + 2;
      if (errors.compare(message, 8, u"  note: ") != 0) {
        // Notes leave keeping as their error set it, so they are kept or dropped together with
        // that error.
        keeping = count++ < keptErrorLimit;
        dropped += keeping ? 0 : 1;
      }
      if (keeping) kept += errors.substr(at, end - at);
      at = end;
    }
    if (dropped > 0) {
      std::string digits = std::to_string(dropped), grouped;
      for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 12345 gets it before index 2,
        // as 5 - 2 is 3, and becomes 12,345.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
      }
      kept += u"\u2026 and " + std::u16string(grouped.begin(), grouped.end()) +
              (dropped == 1 ? u" more error" : u" more errors") + u"\r\n";
    }
    errors = kept;
  }

  void Error(uint64_t line, const std::u16string& message) {
    errors += (named ? u"In velmrc, line " : u"In line ") + Decimal(line) + u": " + message + u"\r\n";
  }

  void Skip() {
    while (kind_ != TokenKind::Semicolon && kind_ != TokenKind::End) Next();
    Next();
  }

  // On a mismatch the token is left in place and starts the next declaration. In ":41 +"a":"b";"
  // the missing semicolon is reported and the sequence is still stored.
  void Expect(TokenKind kind, const std::u16string& message) {
    if (kind_ == kind) {
      Next();
    } else {
      Error(line_, message);
    }
  }

  // The value is kept modulo 2 to the 32nd, so of a longer number only the last eight digits
  // count: 100000041 reads as 41.
  uint32_t Hex() const {
    uint32_t value = 0;
    for (size_t i = begin_; i < end_; ++i) {
      uint8_t d = text_[i];
      value = value * 16 + static_cast<uint32_t>(d <= '9' ? d - '0' : d <= 'F' ? d - 'A' + 10 : d - 'a' + 10);
    }
    return value;
  }

  // Takes a code point up to 10FFFF that is no surrogate; both callers check this first. Above
  // FFFF it becomes two units: 1F600 less 10000 is F600, whose upper bits give D83D and lower ten
  // bits DE00.
  static void Append(std::u16string& units, uint32_t cp) {
    if (cp < 0x10000) {
      units += static_cast<char16_t>(cp);
    } else {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }

  void DecodeString(std::u16string& units) {
    size_t i = begin_;
    while (i < end_) {
      uint8_t lead = text_[i++];
      // A byte below C0 becomes the unit of the same value. That includes 80 to BF without a lead
      // byte, which gives no error.
      if (lead < 0xC0) {
        units += static_cast<char16_t>(lead);
        continue;
      }
      bool good = !(lead == 0xC0 || lead == 0xC1 || lead > 0xF4);
      uint32_t cp = 0;
      if (good) {
        size_t n = lead <= 0xDF ? 2 : lead <= 0xEF ? 3 : 4;
        cp = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < n && good; ++k) {
          if (i >= end_) {
            good = false;
            break;
          }
          // The byte is consumed before it is judged, so a wrong one is lost with its lead: C3 41
          // gives one error and one U+FFFD, and no A.
          uint8_t c = text_[i++];
          good = c >= 0x80 && c <= 0xBF;
          cp = cp << 6 | (c & 0x3F);
        }
        if (good) {
          // Refuses values written longer than needed, surrogates and values past the last code
          // point. E0 82 A9 decodes to A9, which fits in two bytes, so it is malformed.
          good = !(cp <= 0x7F || (cp <= 0x7FF && n > 2) || (cp <= 0xFFFF && n > 3) || cp > 0x10FFFF ||
                   (cp >= 0xD800 && cp <= 0xDFFF));
        }
      }
      if (good) {
        Append(units, cp);
      } else {
        Error(line_, u"malformed UTF-8 character detected");
        // The replacement keeps the string from coming out empty, which would add an error about
        // an expected string.
        units += u'\uFFFD';
      }
    }
  }

  // Joins Numbers and Strings in any mix and stops on the first other token, leaving it current.
  // The units stay empty for "" or when each code point was refused, so "+110000:" gives two
  // errors: the invalid code point 1114112, then the expected string.
  void Items(std::u16string& units) {
    for (;; Next()) {
      if (kind_ == TokenKind::Number) {
        uint32_t v = Hex();
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
          Error(line_, u"invalid unicode code point: " + Decimal(v));
        } else {
          Append(units, v);
        }
      } else if (kind_ == TokenKind::String) {
        DecodeString(units);
      } else {
        return;
      }
    }
  }

  void ComposeKeyDeclaration() {
    Next();
    if (kind_ != TokenKind::Number) {
      Error(line_, u"expected a character code.");
      Skip();
      return;
    }
    // A later declaration replaces an earlier one, and the value is kept even if the semicolon is
    // missing.
    composeKey = Hex();
    Next();
    Expect(TokenKind::Semicolon, u"expected a semicolon.");
  }

  void BeepDeclaration() {
    Next();
    if (kind_ != TokenKind::String) {
      Error(line_, u"beep takes \"on\" or \"off\".");
      Skip();
      return;
    }
    std::string word(reinterpret_cast<const char*>(text_) + begin_, end_ - begin_);
    if (word == "off" || word == "on") {
      beepOff = word == "off";
    } else {
      Error(line_, u"beep takes \"on\" or \"off\".");
    }
    // A String with the wrong word is still passed over and the semicolon still expected, so one
    // declaration can give two errors. Only a token of another kind leads to Skip.
    Next();
    Expect(TokenKind::Semicolon, u"expected a semicolon.");
  }

  // hint "600"; the pause in decimal milliseconds, 100 to 10000, or "off".
  void HintDeclaration() {
    Next();
    const std::u16string message = u"the hint's pause is \"100\" to \"10000\" milliseconds or \"off\".";
    if (kind_ != TokenKind::String) {
      Error(line_, message);
      Skip();
      return;
    }
    std::string word(reinterpret_cast<const char*>(text_) + begin_, end_ - begin_);
    bool digits = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    uint64_t value = 0;
    // The cap keeps a long row of digits from wrapping round into the range: 18446744073709552216
    // would come out as 600 in 64 bits. Other characters give a meaningless value here, which
    // digits then rules out.
    for (char c : word) value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), 1000000);
    if (word == "off") {
      hintDelay = 0;
    } else if (digits && value >= 100 && value <= 10000) {
      hintDelay = static_cast<uint32_t>(value);
    } else {
      Error(line_, message);
    }
    Next();
    Expect(TokenKind::Semicolon, u"expected a semicolon.");
  }

  // codepoint "u"; the keys that begin code point entry, one to four units.
  void CodePointDeclaration() {
    Next();
    const std::u16string message = u"the code point trigger is 1 to 4 keys.";
    // Kept because Items moves on: a trigger that is too long is reported at its first token, an
    // empty one at the token after it.
    uint64_t line = line_;
    std::u16string trigger;
    Items(trigger);
    if (trigger.empty()) {
      Error(line_, message);
      Skip();
      return;
    }
    // Units are counted, not characters, so a code point above FFFF takes two of the four.
    if (trigger.size() > 4) {
      Error(line, message);
    } else {
      codePointTrigger = trigger;
    }
    Expect(TokenKind::Semicolon, u"expected a semicolon.");
  }

  void SequenceDeclaration() {
    Next();
    std::u16string sequence;
    Items(sequence);
    if (sequence.empty()) {
      Error(line_, u"expected a string or a character code.");
      Skip();
      return;
    }
    if (kind_ != TokenKind::Colon) {
      Error(line_, u"expected a colon.");
      Skip();
      return;
    }
    Next();
    std::u16string result;
    Items(result);
    if (result.empty()) {
      Error(line_, u"expected a string or a character code.");
      Skip();
      return;
    }
    // This is the line of the token behind the result, usually the semicolon, so a semicolon on
    // the next line moves the declaration there. It is read before Expect passes that token.
    uint64_t line = line_;
    // Only stored sequences are compared. One that was refused is not stored and so never
    // conflicts with a later one.
    std::vector<uint64_t> conflicts = fuzz::ExpectedConflicts(stored, sequence);
    if (conflicts.empty()) {
      stored[sequence] = fuzz::Stored{result, line};
      storedInOrder.push_back(sequence);
    } else {
      Error(line, u"sequence would shadow or be shadowed by another one due to shared prefix.");
      // Twenty notes at most, then one that counts the rest.
      for (size_t i = 0; i < conflicts.size() && i < 20; ++i) {
        Error(line, (named ? u"  note: sequence declared in velmrc, line " : u"  note: sequence declared in line ") +
                        Decimal(conflicts[i]) + u" shares prefix.");
      }
      // With 23 conflicts, twenty get a note of their own and this line reads 3 more.
      if (conflicts.size() > 20) Error(line, u"  note: " + Decimal(conflicts.size() - 20) + u" more sequences share prefix.");
    }
    Expect(TokenKind::Semicolon, u"expected a semicolon.");
  }

  // No file can be read while the harness parses, so every include names
  // a file that cannot be read.
  void IncludeDeclaration() {
    Next();
    if (kind_ != TokenKind::String) {
      Error(line_, u"expected a file name in quotes.");
      Skip();
      return;
    }
    uint64_t line = line_;
    std::u16string name;
    // Decoding needs the String to be the current token, so it comes before Next, and malformed
    // bytes are reported first.
    DecodeString(name);
    Next();
    Expect(TokenKind::Semicolon, u"expected a semicolon.");
    // The name is judged only after the semicolon, so a missing semicolon is reported before the
    // file. The texts are compared as a whole, so this order matters.
    if (name.empty()) {
      Error(line, u"expected a file name in quotes.");
    } else if (std::any_of(name.begin(), name.end(), [](char16_t unit) { return unit < 0x20; })) {
      Error(line, u"a file name cannot hold a control character.");
    } else {
      Error(line, u"cannot read the included file \"" + name + u"\".");
    }
  }

  const uint8_t* text_;
  size_t length_;
  const std::vector<uint64_t>& breaks_;
  size_t at_ = 0;
  TokenKind kind_ = TokenKind::Invalid;
  size_t begin_ = 0, end_ = 0;
  uint64_t line_ = 0;
};

struct Input {
  const uint8_t* data;
  size_t size;
};

void Load(const Input& input) {
  ConfigText text = {};
  text.data = static_cast<uint8_t*>(Allocate(input.size + 1));
  // Skipped for an empty input, whose data may be null: memcpy does not allow a null source even
  // for zero bytes.
  if (input.size > 0) memcpy(text.data, input.data, input.size);
  text.data[input.size] = 0;
  text.length = input.size;

  const uint8_t* start = ConfigTextStart(text);
  const uint8_t* limit = ConfigTextEnd(text);
  bool bom = input.size >= 3 && memcmp(input.data, "\xEF\xBB\xBF", 3) == 0;
  FUZZ_CHECK(start == text.data + (bom ? 3 : 0) && limit == text.data + input.size, "wrong start or end of text");

  // Counted from behind the byte-order mark, so offsets and lines agree with what the lexer is
  // given.
  std::vector<uint64_t> breaks = LineBreaks(start, limit);
  CheckTokens(start, limit, breaks);

  ComposeTable table;
  ConfigParser parser = {};
  // Whatever an include names, no file is opened: the parse stays the
  // input's alone.
  sim::FailAlways(sim::Fn::CreateFileW);
  ParseConfiguration(parser, start, limit, table);
  Reference reference(start, limit, breaks);
  // Each error must clear ok, and ok must not be cleared without one.
  FUZZ_CHECK(parser.ok == (parser.errors.size == 0), "ok does not agree with the error list");
  CheckErrorList(parser.errors, 1 + breaks.back(), reference.named);
  fuzz::Sequences loaded = fuzz::CheckTable(table, false);
  fuzz::CheckFinds(table, loaded, table.lines.size > 0);

  std::u16string errors(reinterpret_cast<const char16_t*>(parser.errors.start), parser.errors.size);
  FUZZ_CHECK(errors == reference.errors, "the error list differs from the reference:\n" +
                                              sim::Utf8(errors) + "---- expected ----\n" +
                                              sim::Utf8(reference.errors));
  FUZZ_CHECK(table.beepOff == reference.beepOff, "the beep switch differs from the reference's");
  FUZZ_CHECK(table.hintDelay == reference.hintDelay, "hint pause " + std::to_string(table.hintDelay) + ", expected " +
                                                         std::to_string(reference.hintDelay));
  FUZZ_CHECK(std::u16string(reinterpret_cast<const char16_t*>(table.codePointTrigger), table.codePointTriggerLength) ==
                 reference.codePointTrigger,
             "the code point trigger differs from the reference's");
  FUZZ_CHECK(table.composeKey == reference.composeKey, "compose key " + std::to_string(table.composeKey) +
                                                           ", expected " + std::to_string(reference.composeKey));
  // Equal counts, together with finding each expected sequence in the loop below, show that the
  // two sets are the same.
  FUZZ_CHECK(loaded.size() == reference.stored.size(), std::to_string(loaded.size()) +
                                                           " sequences stored, expected " +
                                                           std::to_string(reference.stored.size()));
  // A table built at once keeps no lines, but numbers its results as
  // inserting them would: the kept declarations in the order of the file.
  std::map<std::u16string, uint64_t> numberOf;
  for (size_t i = 0; i < reference.storedInOrder.size(); ++i) numberOf[reference.storedInOrder[i]] = i;
  const bool withLines = table.lines.size > 0;
  for (const auto& [sequence, stored] : reference.stored) {
    auto found = loaded.find(sequence);
    // Without lines the line field holds the place in the order of declaration, from 0, so the
    // first stored sequence is expected to have 0.
    uint64_t expected = withLines ? stored.line : numberOf[sequence];
    FUZZ_CHECK(found != loaded.end() && found->second.result == stored.result && found->second.line == expected,
               "the table does not hold " + fuzz::Hex(sequence) + " -> " + fuzz::Hex(stored.result) + " from line " +
                   std::to_string(stored.line));
  }
  // Read before the parser is released. An empty text parses without errors but leaves the key at
  // 0, so it is not compacted.
  bool accepted = parser.ok && table.composeKey != 0;
  ReleaseConfigParser(parser);

  if (accepted) {
    CompactTable(table);
    fuzz::Sequences compacted = fuzz::CheckTable(table, true);
    FUZZ_CHECK(compacted.size() == loaded.size(), "the compaction changed the number of sequences");
    // The lookups use the sequences taken before the compaction, so one lost or changed by it
    // shows here.
    fuzz::CheckFinds(table, loaded, false);
  }
  ReleaseTable(table);
  FUZZ_CHECK(table.nodes.start == nullptr && table.results.start == nullptr && table.pool.start == nullptr &&
                 table.lines.start == nullptr && table.root.target == -1,
             "the released table still holds storage");
  // Released last, because start, limit and the reference all point into this block.
  ReleaseConfigText(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartInput();
  // Taken after StartInput, so only blocks from this input's load count. The check after the load
  // wants the same number, not zero.
  int64_t blocks = sim::heap.blocksInUse;
  Input input{data, size};
  auto load = [&input] { Load(input); };
  fuzz::RunWithoutExit(load);
  FUZZ_CHECK(sim::heap.blocksInUse == blocks,
             std::to_string(sim::heap.blocksInUse - blocks) + " heap blocks left behind by the load");
  return 0;
}
