// The configuration parser: every message with the line it names and the
// point where parsing resumes, the UTF-8 decoding, the exact bytes of the
// error list and of the log, and the out-of-memory exit at every allocation.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "app/exit.h"
#include "app/memory.h"
#include "compose/table.h"
#include "config/error_report.h"
#include "config/parser.h"
#include "log/log.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

using Lines = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;


// Copies exactly `size` units from `start`, so it relies on no terminator and would keep a NUL
// inside the list. An empty list gives an empty string.
std::u16string ListText(const UnitList& list) { return std::u16string(list.start, list.start + list.size); }

// The error list split at its CR LF pairs; fails the test when a line is
// not ended by exactly CR LF.
Lines ErrorLines(const UnitList& list) {
  // The split runs on UTF-8 bytes. CR and LF are single bytes there and can't occur inside a
  // longer character, so a byte search finds the same line ends as a search over the units.
  std::string text = sim::Utf8(ListText(list));
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "unterminated error line";
    // EXPECT_NE records the failure but goes on, so the loop has to be left here. Otherwise `end +
    // 2` would wrap from npos round to 1 and the text would be scanned again from its second byte.
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    // The search stops at the first CR LF pair, so a lone CR or LF before it would end up inside
    // the line. This check catches a message that ends in a bare LF, which would otherwise be
    // joined to the next one.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// Kept outside any function handed to RunToExit, whose frames the exit skips.
ConfigParser parser;
// Shared by the fixture and the sweep test's lambda, which captures nothing and so can only reach
// the parse state through globals.
ComposeTable table;
// Holds the bytes being parsed. ParseConfiguration gets bare pointers into it, so it must not
// change while a parse runs.
std::string text;

// Each test starts with a value-initialised parser and table. A test may call Parse many times,
// because Parse first gives back what the previous text left behind; the checks then read `parser`
// and `table` directly.
class ParserTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    // Plain assignment drops the old pointers without freeing them. That is right only because
    // TearDown has released what the previous test held.
    parser = ConfigParser{};
    table = ComposeTable{};
  }
  // Blocks go back before the base class tears down the simulated system. After the allocation
  // sweep this is a second release, since the last run there has already released both objects, so
  // both release functions must accept an object that has been released before.
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  // Parses `bytes` (a NUL is added, as the file reader does) with the log
  // open at every level; returns the log's bytes.
  std::string Parse(const std::string& bytes, int32_t levels = 15) {
    // Only the table is given a fresh value below. The parser goes straight from its release into
    // the next parse, so these two calls together have to clear the error list and set `ok` again;
    // the table-driven tests depend on it when a correct text follows a faulty one.
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    table = ComposeTable{};
    text = bytes;  // std::string keeps a NUL after its last byte
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns a string.
    EXPECT_TRUE(LogOpen(u"parse.log", levels));
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    // The end pointer is the text's length and not the first NUL, so a NUL within the text is
    // parsed as content. The terminating NUL lies at `end`, just outside the range.
    ParseConfiguration(parser, start, start + text.size(), table);
    // Closed before the file is read back, so that the returned bytes are the complete log. Tests
    // that parse in a loop compare them with the errors of the last text alone, which needs each
    // LogOpen to start the file anew.
    LogClose();
    return ReadWholeFile(Path("parse.log"));
  }
};

// The texts cover nothing at all, white space only, a comment cut off by the end of the text
// instead of a line break, and comments with line breaks. A compose key of 0 stands for none
// declared.
TEST_F(ParserTest, EmptyTextsAreAcceptedWithAnEmptyTable) {
  for (const std::string t : {"", "   \r\n\t", "# only a comment", "# one\n# two\n"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Parse(t), "");
    EXPECT_TRUE(parser.ok);
    EXPECT_EQ(parser.errors.size, 0u);
    EXPECT_EQ(table.composeKey, 0u);
    EXPECT_EQ(table.results.size, 0u);
    EXPECT_EQ(table.root.target, -1);
  }
}

// One text mixes all three string delimiters, hexadecimal code points and comments. Items of a
// result are joined in order: `1F600 ' ' <ok>` gives the pair D83D DE00, then a space, `o` and
// `k`. Numbers work in a sequence too: 3A is the colon, so `'q' 3A` is looked up as "q:".
TEST_F(ParserTest, AUsableConfigurationFillsTheTable) {
  std::string log = Parse(
      "# compose key: Caps Lock\n"
      ":14;\n"
      "+ \"a\" 'e' : E6 ;   # ae ligature\n"
      "+ <o> \"/\" : \"\xC3\xB8\";\n"
      "+ 'c' '=' : 20AC;\n"
      "+ 's' 'm' : 1F600 ' ' <ok>;\n"
      "+ 'q' 3A : 10FFFF 0 FFFF;\n"
      ":A5;  # the last compose key counts\n");
  EXPECT_TRUE(parser.ok);
  EXPECT_EQ(log, "");
  EXPECT_EQ(parser.errors.size, 0u);
  EXPECT_EQ(table.composeKey, 0xA5u);
  EXPECT_EQ(Lookup(table, u"ae"), u"\x00E6");
  EXPECT_EQ(Lookup(table, u"o/"), u"\x00F8");
  EXPECT_EQ(Lookup(table, u"c="), u"\x20AC");
  EXPECT_EQ(Lookup(table, u"sm"), std::u16string(u"\xD83D\xDE00 ok"));
  // The length is spelled out because the result holds U+0000 as its third unit; built from the
  // bare literal, the expected string would stop after the surrogate pair.
  EXPECT_EQ(Lookup(table, u"q:"), std::u16string(u"\xDBFF\xDFFF\0\xFFFF", 4));
  // Five sequence declarations give five results. The two compose key declarations add none, and
  // the second replaces 14 with A5.
  EXPECT_EQ(table.results.size, 5u);
}

// A declaration counts as declared on the line of the token after its
// result, the semicolon: the line a conflict's error and note name.
TEST_F(ParserTest, ADeclarationCountsOnTheLineOfItsSemicolon) {
  Parse(":14;\n+ 'a'\n  : 'x'\n  ;\n+ 'a' 'b' :\n  'y'\n;\n");
  EXPECT_EQ(ErrorLines(parser.errors),
            (Lines{"In line 7: sequence would shadow or be shadowed by another one due to shared prefix.",
                   "In line 7:   note: sequence declared in line 4 shares prefix."}));
}

// One row per message of the parser: the text, every error line in order,
// and what the table holds afterwards, which shows where parsing resumed.
TEST_F(ParserTest, EveryMessageNamesItsLineAndResumesWhereItShould) {
  // `errors` must match the list completely and in order, and also decides whether `ok` is
  // expected. The number of `stored` pairs is compared with the table's size, so a sequence
  // missing from a row makes that row fail.
  struct Case {
    const char* why;
    std::string text;
    Lines errors;
    uint32_t composeKey;
    Pairs stored;                       // sequence -> result
    std::vector<std::u16string> absent;  // sequences that must not be stored
  };
  // The line number comes in front, so rows write "In line N" + shadow.
  const std::string shadow = ": sequence would shadow or be shadowed by another one due to shared prefix.";
  // The rows pin down two ways of recovering. A token that can't start or continue a declaration
  // is skipped up to and including the next semicolon: in `'x' +'a':'b';` the 'a' is lost with it.
  // If only the closing semicolon is missing, nothing is skipped and the offending token starts
  // the next declaration: `:14` followed by `+'a':'b';` keeps both. Code points are written in
  // hexadecimal but reported in decimal, so D800 appears as 55296, and 123456789 is cut to
  // 23456789, reported as 591751049.
  const Case cases[] = {
      {"a stray semicolon: only that semicolon is consumed",
       ";:14;", {"In line 1: unexpected token, expected declaration."}, 0x14, {}, {}},
      {"a stray string: everything up to and including the next semicolon is skipped",
       "\n'x' +'a':'b';\n+'c':'d';", {"In line 2: unexpected token, expected declaration."}, 0,
       {{u"c", u"d"}}, {u"a"}},
      {"a stray number", "41 :14;\n:15;", {"In line 1: unexpected token, expected declaration."}, 0x15, {}, {}},
      {"a byte outside the grammar", "\n\n= +'a':'b';", {"In line 3: unexpected token, expected declaration."}, 0,
       {}, {u"a"}},
      {"a UTF-8 character outside a string: one token, skipped with its declaration",
       "\xC3\xA9:14;:15;", {"In line 1: unexpected token, expected declaration."}, 0x15, {}, {}},
      {"a colon without a number names the token after it",
       ":\n\n'x';\n:15;", {"In line 3: expected a character code."}, 0x15, {}, {}},
      {"a colon followed by a semicolon: that semicolon is consumed",
       ":;:16;", {"In line 1: expected a character code."}, 0x16, {}, {}},
      {"a colon followed by a sequence declaration skips it",
       ":+'a':'b';\n+'c':'d';", {"In line 1: expected a character code."}, 0, {{u"c", u"d"}}, {u"a"}},
      {"a compose key followed by a plus sign: the key is kept and the sequence parsed",
       ":14\n+'a':'b';", {"In line 2: expected a semicolon."}, 0x14, {{u"a", u"b"}}, {}},
      {"a compose key followed by a string: the string then starts a declaration",
       ":14 'x' +'a':'b';\n+'c':'d';",
       {"In line 1: expected a semicolon.", "In line 1: unexpected token, expected declaration."}, 0x14,
       {{u"c", u"d"}}, {u"a"}},
      {"a result followed by the end of the text is added on the end's line",
       "+'a':'b'\n\n", {"In line 3: expected a semicolon."}, 0, {{u"a", u"b"}}, {}},
      {"a result followed by a colon: the colon starts the next declaration",
       "+'a':'b' :14;", {"In line 1: expected a semicolon."}, 0x14, {{u"a", u"b"}}, {}},
      {"a plus sign directly followed by a semicolon: that semicolon is consumed",
       "+;\n:14;", {"In line 1: expected a string or a character code."}, 0x14, {}, {}},
      {"an empty string alone is an empty sequence; the colon's line is named",
       "+''\n:'x';\n+'c':'d';", {"In line 2: expected a string or a character code."}, 0, {{u"c", u"d"}}, {}},
      {"an empty result names the semicolon, which is consumed",
       "+'a':\n;:14;", {"In line 2: expected a string or a character code."}, 0x14, {}, {u"a"}},
      {"an empty result at the end of the text",
       "+'a':", {"In line 1: expected a string or a character code."}, 0, {}, {u"a"}},
      {"a sequence of one invalid code point reports it and the empty sequence",
       "+D800:'x';",
       {"In line 1: invalid unicode code point: 55296", "In line 1: expected a string or a character code."}, 0, {},
       {}},
      {"a second plus sign instead of the colon: neither sequence is added",
       "+'a'+'b':'c';\n:14;", {"In line 1: expected a colon."}, 0x14, {}, {u"a", u"b"}},
      {"a semicolon instead of the colon is consumed",
       "+'a';:14;", {"In line 1: expected a colon."}, 0x14, {}, {u"a"}},
      {"a sequence running into the end of the text",
       "+'a'\n\n", {"In line 3: expected a colon."}, 0, {}, {u"a"}},
      {"an invalid code point is left out and the items go on",
       "+'a':110000 'b' DFFF;",
       {"In line 1: invalid unicode code point: 1114112", "In line 1: invalid unicode code point: 57343"}, 0,
       {{u"a", u"b"}}, {}},
      {"a code point beyond eight digits is taken modulo 2^32 before the check",
       "+'a':123456789 'b';", {"In line 1: invalid unicode code point: 591751049"}, 0, {{u"a", u"b"}}, {}},
      {"a malformed sequence is replaced and the declaration goes on",
       "+'a':'x\xC3y';", {"In line 1: malformed UTF-8 character detected"}, 0, {{u"a", u"x\xFFFD"}}, {}},
      {"a string over several lines names its closing delimiter's line",
       "+'a\n\n\xC3':'x';", {"In line 3: malformed UTF-8 character detected"}, 0, {{u"a\n\n\xFFFD", u"x"}}, {}},
      {"a sequence declared twice: the second is refused with a note for the first",
       "+'ab':'x';\n+'ab':'y';",
       {"In line 2" + shadow, "In line 2:   note: sequence declared in line 1 shares prefix."}, 0,
       {{u"ab", u"x"}}, {}},
      {"the declaration line is the semicolon's, for the error and the note",
       "+'ab':'x';\n+'a'\n:'y'\n;",
       {"In line 4" + shadow, "In line 4:   note: sequence declared in line 1 shares prefix."}, 0,
       {{u"ab", u"x"}}, {u"a"}},
      {"one note per conflicting declaration, in ascending unit order",
       "+'abd':'1';\n+'abc':'2';\n+'ab':'3';",
       {"In line 3" + shadow, "In line 3:   note: sequence declared in line 2 shares prefix.",
        "In line 3:   note: sequence declared in line 1 shares prefix."},
       0, {{u"abd", u"1"}, {u"abc", u"2"}}, {u"ab"}},
      {"a stored sequence that is a proper prefix of the new one",
       "+'a':'1';\n\n+'abc':'2';",
       {"In line 3" + shadow, "In line 3:   note: sequence declared in line 1 shares prefix."}, 0,
       {{u"a", u"1"}}, {u"abc"}},
      {"a refused sequence still expects its semicolon",
       "+'a':'x';\n+'a':'y' :14;",
       {"In line 2" + shadow, "In line 2:   note: sequence declared in line 1 shares prefix.",
        "In line 2: expected a semicolon."},
       0x14, {{u"a", u"x"}}, {}},
      {"sequences that differ only in malformed bytes both become U+FFFD and conflict",
       "+'\xFF':'x';\n+'\xFE':'y';",
       {"In line 1: malformed UTF-8 character detected", "In line 2: malformed UTF-8 character detected",
        "In line 2" + shadow, "In line 2:   note: sequence declared in line 1 shares prefix."},
       0, {{u"\xFFFD", u"x"}}, {}},
      {"an unterminated string as an item names the line where it opened",
       ":14;\n+'a':'b\n\n", {"In line 2: expected a string or a character code."}, 0x14, {}, {u"a"}},
      {"an unterminated string at the start of a declaration",
       "\n\n<abc;\n", {"In line 3: unexpected token, expected declaration."}, 0, {}, {}},
      {"two compose key declarations: the second wins without an error", ":14;\n:1;", {}, 0x1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string log = Parse(c.text);
    EXPECT_EQ(ErrorLines(parser.errors), c.errors);
    // `ok` and the list have to agree: false exactly when at least one error is expected.
    EXPECT_EQ(parser.ok, c.errors.empty());
    Lines logged;
    // The log carries the same messages as the list, in the same order, each behind its level tag.
    // Notes are logged as errors of their own.
    for (const std::string& e : c.errors) logged.push_back("[ERROR] " + e);
    EXPECT_EQ(LinesOf(log), logged);
    EXPECT_EQ(table.composeKey, c.composeKey);
    for (const auto& [sequence, result] : c.stored) EXPECT_EQ(Lookup(table, sequence), result);
    for (const std::u16string& sequence : c.absent) EXPECT_EQ(Lookup(table, sequence), u"<none>");
    // Catches sequences that were stored although the row names them neither as stored nor as
    // absent.
    EXPECT_EQ(table.results.size, c.stored.size());
  }
}

// The code point and hint declarations: what each sets, every message, and
// that the parse goes on after them.
TEST_F(ParserTest, CodePointAndHintDeclarations) {
  // An empty `trigger` means code point entry is off. `hintDelay` is in milliseconds, with 0 for a
  // hint switched off and 600 when nothing valid was declared.
  struct Case {
    const char* why;
    std::string text;
    Lines errors;
    std::u16string trigger;
    uint32_t hintDelay;
  };
  const std::string expectedTrigger =
      ": the code point trigger is 1 to 4 keys.";
  const std::string expectedPause = ": the hint's pause is \"100\" to \"10000\" milliseconds or \"off\".";
  // The same text as for a pause that is no number. The second name only marks the rows where the
  // digits are fine but the value is out of range.
  const std::string pauseRange = expectedPause;
  // Refused declarations must leave the earlier value or the default alone, which is why the
  // faulty rows still expect u"" and 600. Both bounds are inclusive: 100 and 10000 pass, 99 and
  // 10001 don't. The 23-digit pause guards against a value that overflows and lands inside the
  // range by chance. In `codepoint 63 'p'` the number is hexadecimal, 63 being `c`, so the trigger
  // is "cp". '6OO' is written with the letter O.
  const Case cases[] = {
      {"neither declared: code point entry off, the hint at its default", "", {}, u"", 600},
      {"a trigger and a pause", "codepoint \"u\";\nhint \"250\";", {}, u"u", 250},
      {"a trigger by code points, of two keys", "codepoint 63 'p';", {}, u"cp", 600},
      {"the last declarations count", "codepoint 'u'; codepoint 'cp'; hint '300'; hint 'off';", {}, u"cp", 0},
      {"the bounds of the pause", "hint '100'; hint '10000';", {}, u"", 10000},
      {"leading zeros are digits like any", "hint '0700';", {}, u"", 700},
      {"no trigger: the declaration is skipped up to its semicolon",
       "codepoint ;\ncodepoint off;\n+ 'a' : 'b';", {"In line 1" + expectedTrigger, "In line 2" + expectedTrigger},
       u"", 600},
      {"an empty trigger", "codepoint '';", {"In line 1" + expectedTrigger}, u"", 600},
      {"a trigger of five keys", "codepoint 'abcde';",
       {"In line 1" + expectedTrigger}, u"", 600},
      {"a trigger may be any keys, a space among them", "codepoint 'u ';", {}, u"u ", 600},
      {"a missing semicolon is reported and the trigger still set", "codepoint 'u'\n+ 'a' : 'b';",
       {"In line 2: expected a semicolon."}, u"u", 600},
      {"a pause as a number: numbers are hexadecimal, so it must be a string", "hint 258;\nhint;",
       {"In line 1" + expectedPause, "In line 2" + expectedPause}, u"", 600},
      {"a pause that is no number", "hint '6OO'; hint ''; hint 'Off'; hint '-1';",
       {"In line 1" + expectedPause, "In line 1" + expectedPause, "In line 1" + expectedPause,
        "In line 1" + expectedPause},
       u"", 600},
      {"too short, too long, far too long", "hint '99'; hint '10001'; hint '99999999999999999999999';",
       {"In line 1" + pauseRange, "In line 1" + pauseRange, "In line 1" + pauseRange}, u"", 600},
      {"0 is no pause: off is written as off", "hint '0';", {"In line 1" + pauseRange}, u"", 600},
      {"a bad value and a missing semicolon, named in the order of the lines",
       "hint '99'\n+ 'a' : 'b';\ncodepoint 'abcde'\n+ 'c' : 'd';",
       {"In line 1" + pauseRange, "In line 2: expected a semicolon.", "In line 3" + expectedTrigger,
        "In line 4: expected a semicolon."},
       u"", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Parse(c.text);
    EXPECT_EQ(ErrorLines(parser.errors), c.errors);
    // Built from the stored length, so units beyond it are not compared and no terminator is
    // needed.
    EXPECT_EQ(std::u16string(table.codePointTrigger, table.codePointTrigger + table.codePointTriggerLength),
              c.trigger);
    EXPECT_EQ(table.hintDelay, c.hintDelay);
  }
  // A bare `off` is refused as a trigger, and skipping must stop at its own semicolon: the
  // sequence in the next line still has to be stored.
  Parse("codepoint off;\n+ 'a' : 'b';");
  EXPECT_EQ(Lookup(table, u"a"), u"b");
}

// The failed sequence's beep: on unless switched off, the last
// declaration counting, a bad one reported on its line and skipped.
TEST_F(ParserTest, TheBeepDeclarationSwitchesTheBeep) {
  // The flag is stored as "off", so the false expected without a declaration means the beep
  // sounds.
  struct Case {
    const char* why;
    std::string text;
    Lines errors;
    bool beepOff;
  };
  const Case cases[] = {
      {"without a declaration the beep is on", ":14;", {}, false},
      {"off", ":14;\nbeep \"off\";", {}, true},
      {"on, in any quotes", "beep <on>;", {}, false},
      {"the last one counts", "beep 'off';\nbeep 'on';\nbeep 'off';", {}, true},
      {"a missing semicolon is reported, the switch still taken", "beep 'off'\n:14;",
       {"In line 2: expected a semicolon."}, true},
      {"another word is refused and the beep stays on", "beep 'quiet';\n:14;",
       {"In line 1: beep takes \"on\" or \"off\"."}, false},
      {"case counts", "beep 'OFF';", {"In line 1: beep takes \"on\" or \"off\"."}, false},
      {"a number instead of a string skips to the semicolon", "beep 0;\nbeep 'off';",
       {"In line 1: beep takes \"on\" or \"off\"."}, true},
      {"nothing after the word", "beep", {"In line 1: beep takes \"on\" or \"off\"."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Parse(c.text);
    EXPECT_EQ(ErrorLines(parser.errors), c.errors);
    EXPECT_EQ(parser.ok, c.errors.empty());
    EXPECT_EQ(table.beepOff, c.beepOff);
  }
}

// Rows sit on the edges of the encoding: D7FF and E000 on either side of the surrogates, FFFF as
// the last single unit and 10000 as the first pair. For 1F600, subtracting 10000 leaves F600; its
// upper ten bits, 3D, give D83D and its lower ten, 200, give DE00. Leading zeros change nothing.
TEST_F(ParserTest, CodePointsAreEncodedInUtf16) {
  struct Case {
    std::string number;
    std::u16string units;
  };
  const Case cases[] = {
      {"0", std::u16string(1, u'\0')},  // U+0000 is accepted
      {"41", u"A"},
      {"D7FF", u"\xD7FF"},
      {"E000", u"\xE000"},
      {"FFFE", u"\xFFFE"},  // noncharacters too
      {"FFFF", u"\xFFFF"},
      {"10000", u"\xD800\xDC00"},
      {"1F600", u"\xD83D\xDE00"},
      {"0001F600", u"\xD83D\xDE00"},
      {"10FFFF", u"\xDBFF\xDFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Parse("+'s':" + c.number + ";");
    EXPECT_TRUE(parser.ok);
    EXPECT_EQ(Lookup(table, u"s"), c.units);
  }
}

// `units` is the decoded result including replacements. `errors` counts malformed sequences, not
// bytes, so E0 80 80 is three bytes but one error.
TEST_F(ParserTest, StringsAreDecodedFromUtf8) {
  struct Case {
    std::string bytes;
    std::u16string units;
    size_t errors;  // "malformed UTF-8 character detected" lines
  };
  // What a fault consumes decides what follows it. Bytes that can't lead, such as C0 or F5, are
  // replaced alone, and the continuation bytes behind them are then read as Latin-1: C0 80 gives
  // FFFD 0080. After a valid lead, the bytes read so far go with it, including the one that breaks
  // the sequence: E2 82 41 z gives FFFD z. When adding rows, note that a hex escape takes in every
  // hex digit after it, which is why an `A` after FFFD is written \x0041.
  const Case cases[] = {
      {"\x41\x7F", u"A\x7F", 0},
      {"\xC3\xA9", u"\x00E9", 0},
      {"\xDF\xBF", u"\x07FF", 0},
      {"\xE0\xA0\x80", u"\x0800", 0},
      {"\xE2\x82\xAC", u"\x20AC", 0},
      {"\xEF\xBF\xBF", u"\xFFFF", 0},
      {"\xF0\x90\x80\x80", u"\xD800\xDC00", 0},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", 0},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", 0},
      {"\xA9", u"\x00A9", 0},                          // a stray continuation byte is Latin-1
      {"\x80\xBF", u"\x0080\x00BF", 0},
      {"\xF4\x90\x80\x80", u"\xFFFD", 1},              // above U+10FFFF
      {"\xC0\x80", u"\xFFFD\x0080", 1},                // C0 is never a lead: only it is consumed
      {"\xC1\xBF", u"\xFFFD\x00BF", 1},
      {"\xE0\x80\x80", u"\xFFFD", 1},                  // overlong
      {"\xF0\x8F\xBF\xBF", u"\xFFFD", 1},              // overlong
      {"\xED\xA0\x80", u"\xFFFD", 1},                  // a surrogate
      {"\xED\xBF\xBF", u"\xFFFD", 1},
      {"\xC3\x41", u"\xFFFD", 1},                      // the breaking byte goes with it
      {"\xE2\x82\x41z", u"\xFFFDz", 1},
      {"\xF8\x41", u"\xFFFD\x0041", 1},                // F8: only the lead is consumed
      {"\xF5\x80\x80\x80", u"\xFFFD\x0080\x0080\x0080", 1},
      {"a\xC3", u"a\xFFFD", 1},                        // a lead byte at the very end
      {"\xE2\x82", u"\xFFFD", 1},                      // cut short by the end
      {"\xC3\x41\xC3\x41", u"\xFFFD\xFFFD", 2},        // one error per malformed sequence
      {"\xC3\xA9\xC3", u"\x00E9\xFFFD", 1},
      {std::string("x\0y", 3), std::u16string(u"x\0y", 3), 0},  // a NUL inside a string is content
  };
  for (const Case& c : cases) {
    // PrintToString escapes unprintable bytes, so a failing row can be told from the others in the
    // test output.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // The closing quote directly follows the bytes, so a lead byte at the end of a row is followed
    // by the delimiter. It must not be swallowed as the breaking byte, or the string would run on
    // past its end.
    Parse("+'s':\"" + c.bytes + "\";");
    EXPECT_EQ(Lookup(table, u"s"), c.units);
    // Builds `errors` copies of the one message. With 0 this is an empty list, so rows without
    // faults also prove that nothing was reported.
    EXPECT_EQ(ErrorLines(parser.errors), Lines(c.errors, "In line 1: malformed UTF-8 character detected"));
  }
}

TEST_F(ParserTest, ErrorListAndLogHoldTheExactBytes) {
  std::string log = Parse("\n\n+'ab':'x';\n\n\n\n+'ab':'y';\n");
  EXPECT_EQ(ListText(parser.errors),
            u"In line 7: sequence would shadow or be shadowed by another one due to shared prefix.\r\n"
            u"In line 7:   note: sequence declared in line 3 shares prefix.\r\n");
  EXPECT_EQ(log,
            "[ERROR] In line 7: sequence would shadow or be shadowed by another one due to shared prefix.\n"
            "[ERROR] In line 7:   note: sequence declared in line 3 shares prefix.\n");
  EXPECT_FALSE(parser.ok);
}

// A short prefix declared again and again after many longer sequences
// names at most twenty of them per conflict, then counts the rest; at the
// bound itself nothing is counted.
TEST_F(ParserTest, NotesPerConflictStopAtTwentyAndCountTheRest) {
  const std::string shadow = ": sequence would shadow or be shadowed by another one due to shared prefix.";
  // 20 is the last count that gets no summary line, while 23 leaves 3 sequences to be counted.
  for (int longer : {20, 23}) {
    SCOPED_TRACE(longer);
    std::string config;
    for (int i = 0; i < longer; ++i) config += "+'a" + std::string(1, static_cast<char>('A' + i)) + "':'x';\n";
    config += "+'a':'y';\n+'a':'z';\n";
    std::string log = Parse(config);
    Lines expected;
    // The two short declarations stand in lines longer + 1 and longer + 2. The first is refused
    // and not stored, so the second meets the same conflicts again and gets the same notes,
    // without one for the first attempt.
    for (int repeat = 1; repeat <= 2; ++repeat) {
      std::string place = "In line " + std::to_string(longer + repeat);
      expected.push_back(place + shadow);
      for (int i = 1; i <= 20; ++i) {
        expected.push_back(place + ":   note: sequence declared in line " + std::to_string(i) + " shares prefix.");
      }
      if (longer > 20) expected.push_back(place + ":   note: 3 more sequences share prefix.");
    }
    EXPECT_EQ(ErrorLines(parser.errors), expected);
    std::string logged;
    for (const std::string& line : expected) logged += "[ERROR] " + line + "\n";
    EXPECT_EQ(log, logged);
    EXPECT_EQ(Lookup(table, u"a"), u"<none>");
    // Shows that the longer sequences survive both conflicts. With 20 the last one is 'aT', so
    // 'aW' was never declared.
    EXPECT_EQ(Lookup(table, u"aW"), longer > 20 ? u"x" : u"<none>");
  }
}

TEST_F(ParserTest, WithoutTheErrorLevelNothingIsLoggedButEveryErrorIsListed) {
  // Clears only the error bit from the full mask of 15, leaving the other levels open. An empty
  // log is then due to the level and not to a log that is off altogether.
  const int32_t allButError = 15 & ~static_cast<int32_t>(LogLevel::Error);
  std::string log = Parse("+D800 'a';\n:x;", allButError);
  EXPECT_EQ(log, "");
  EXPECT_EQ(ErrorLines(parser.errors), (Lines{"In line 1: invalid unicode code point: 55296",
                                              "In line 1: expected a colon.", "In line 2: expected a character code."}));
  EXPECT_FALSE(parser.ok);
}

TEST_F(ParserTest, OkStaysFalseAfterTheFirstError) {
  Parse(";\n:14;\n+'a':'b';\n+'c':'d';\n");
  EXPECT_FALSE(parser.ok);
  EXPECT_EQ(ErrorLines(parser.errors).size(), 1u);
  EXPECT_EQ(Lookup(table, u"a"), u"b");
  EXPECT_EQ(Lookup(table, u"c"), u"d");
}

// What the table itself takes from the heap for these declarations, built
// directly into a table of its own.
uint64_t TableAllocations(const Pairs& declarations) {
  ComposeTable own{};
  uint64_t before = sim::heap.allocCalls;
  DeclarationList list = {};
  for (const auto& [sequence, result] : declarations) {
    AddDeclaration(list, sequence.data(), sequence.size(), result.data(), result.size(), 1);
  }
  TableBuild build;
  StartTableBuild(build, list);
  WriteTable(build, own);
  // Taken before the release, so the figure covers building the table and nothing else.
  uint64_t taken = sim::heap.allocCalls - before;
  ReleaseTable(own);
  return taken;
}

// A single file's keys and results are read straight into the units the
// table is built from: beyond the table's own needs a load takes from the
// heap only what that list's doubling takes, not a block per declaration.
TEST_F(ParserTest, ItemsTakeNothingFromTheHeapBeyondTheTablesOwnNeeds) {
  Pairs many;
  // A thousand keys from U+0041 to U+0428, each followed by `x`. They differ in their first unit,
  // so none is a prefix of another, and the range contains neither the quote used as delimiter nor
  // a surrogate.
  for (char16_t c = u'A'; c < u'A' + 1000; ++c) many.push_back({std::u16string(1, c) + u"x", u"yz"});
  const Pairs cases[] = {
      {{u"a", u"b"}},
      {{u"abcd", u"wxyz"}, {u"bc", u"q"}, {u"cde", u"xy"}, {u"d", u"1234"}, {u"e", u"1"}},
      {{u"abcd", u"wxyz"}, {u"b", u"123456789"}, {u"c", u"12"}},
      many,
  };
  for (const Pairs& declarations : cases) {
    std::string t;
    for (const auto& [sequence, result] : declarations) {
      t += "+'" + sim::Utf8(sequence) + "':'" + sim::Utf8(result) + "';\n";
    }
    SCOPED_TRACE(declarations.size());
    // Measured before the counter is read for the parse, so that building the comparison table
    // doesn't count towards the parse.
    uint64_t tableOnly = TableAllocations(declarations);
    uint64_t before = sim::heap.allocCalls;
    Parse(t);
    uint64_t taken = sim::heap.allocCalls - before;
    // Reporting an error could need heap space of its own, so the bound below means something only
    // for a text without errors.
    ASSERT_TRUE(parser.ok);
    // One unit at a time the list doubles from one unit; the table's own
    // copy grows by whole keys and results, a few times less.
    EXPECT_LE(taken, tableOnly + 3);
  }
}

// Every allocation of a full parse and its report may fail; each failure
// must end in the out-of-memory box and exit code 3, never anything else.
TEST_F(ParserTest, AnAllocationFailureAnywhereEndsWithTheOutOfMemoryExit) {
  // Combines correct declarations with a conflict, a prefix conflict, a malformed string, an
  // invalid code point and a stray semicolon, so the sweep also reaches the allocations made for
  // error messages. The last line is there to make the buffers grow.
  const std::string full =
      ":14;\n"
      "+'ae':E6;\n"
      "+<o>'/':\"\xC3\xB8\" 1F600;\n"
      "+'ae':'x';   # conflict: a returned line list\n"
      "+'a':'y';    # a proper prefix of a stored sequence\n"
      "+'s':\"\xC3\x41\";  # malformed\n"
      "+D800:'z';\n"
      ";\n"
      "+'long sequence for growth':'and a long result too';\n";
  // Works on the globals only, since leaving through RunToExit skips the frames in between and
  // would never destroy locals that own memory. ExitProgram(2) gives a complete run a code that
  // can't be confused with the out-of-memory code 3.
  auto loadAndReport = [] {
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    ParseConfiguration(parser, start, start + text.size(), table);
    if (!parser.ok) ShowConfigErrors(parser.errors);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ExitProgram(2);
  };
  // A first run without a planned failure counts the allocations, to be compared with the sweep's
  // end.
  text = full;
  uint64_t before = sim::heap.allocCalls;
  ASSERT_EQ(sim::RunToExit(loadAndReport), 2);
  const uint64_t allocations = sim::heap.allocCalls - before;
  uint64_t k = 1;
  for (;; ++k) {
    // Each round needs a system without traces of the last: the checks below expect exactly one
    // message box and a failure count that starts at 0. The heap handle has to be set again after
    // the program's globals are reset and before anything allocates.
    sim::Reset();
    ResetProgramGlobals();
    privateHeap = sim::PrivateHeapHandle();
    ASSERT_TRUE(LogOpen(u"sweep.log", 15));
    parser = ConfigParser{};
    table = ComposeTable{};
    text = full;
    // Armed last, so that the count starts with the load itself and not with an allocation made
    // while opening the log or preparing the text.
    sim::FailNth(sim::Fn::HeapAlloc, k);
    long long code = sim::RunToExit(loadAndReport);
    // The loop has no upper bound of its own. It ends in the first round where k is beyond the
    // last allocation, so nothing fails and the run completes.
    if (sim::heap.failedAllocs == 0) {
      // The k-th allocation never came: the whole load and report ran.
      EXPECT_EQ(code, 2);
      ASSERT_EQ(sim::boxes.size(), 1u);
      // This box is the configuration error report with its question, unlike the out-of-memory
      // box, which has no Yes and No buttons.
      EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR | MB_YESNO);
      break;
    }
    SCOPED_TRACE(k);
    EXPECT_EQ(code, 3);
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
    EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
    Lines log = LinesOf(ReadWholeFile(Path("sweep.log")));
    // Must stop the test here: with fewer than two lines, `size() - 2` would wrap and index far
    // outside the vector.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "[ERROR] Message box: Out of memory, program will terminate.");
    EXPECT_EQ(log.back(), "[INFO] Exiting process. Exit code: 3");
    // The parse state is abandoned with the process; start afresh.
    parser = ConfigParser{};
    table = ComposeTable{};
  }
  // Every allocation of the load was made to fail once.
  EXPECT_EQ(k, allocations + 1);
  // Keeps the sweep from passing without testing anything. With no allocations counted, the loop
  // would end at k = 1 and the equality above would still hold as 1 == 0 + 1.
  EXPECT_GT(allocations, 20u);
}

}  // namespace
