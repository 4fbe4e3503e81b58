// Code point entry as the user types it: the trigger, digits, Backspace,
// Escape, Enter and Space, values that are no character, and how it stands
// to the table's sequences, which it never shadows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/code_point.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "keyboard_fixture.h"

namespace {

using keyboard::Sequences;

// Sequences that begin with the trigger u, as X11's set has them, and one
// that goes on with a digit.
const Sequences withU = {{u"ua", u"\u0103"}, {u"u/", u"\u00b5"}, {u"u23", u"X"}, {u"ab", u"x"}};
const Sequences withoutU = {{u"ab", u"x"}};
const Sequences uIsASequence = {{u"u", u"\u00fc"}, {u"ab", u"x"}};

struct EntryRow {
  const char* why;
  const Sequences* sequences;
  std::u16string trigger;  // empty: switched off
  std::string keys;        // typed after the compose key; {Name} is a named key
  std::u16string typed;
  bool beep;
};

const EntryRow entryRows[] = {
    {"digits and Enter", &withU, u"u", "u2014{Enter}", u"\u2014", false},
    {"Space types as Enter does, beyond the BMP as a surrogate pair", &withU, u"u", "u1f600{Space}", u"\U0001F600",
     false},
    {"upper-case digits count too", &withU, u"u", "u00E9{Enter}", u"\u00e9", false},
    {"the last code point there is", &withU, u"u", "u10ffff{Enter}", u"\U0010FFFF", false},
    {"Backspace takes back a digit", &withU, u"u", "u00e{Back}e9{Space}", u"\u00e9", false},
    {"Backspace with no digit left ends quietly", &withU, u"u", "u{Back}", u"", false},
    {"Escape ends quietly", &withU, u"u", "u41{Esc}", u"", false},
    {"a high surrogate is no character", &withU, u"u", "ud800{Enter}", u"", true},
    {"a low surrogate neither", &withU, u"u", "udfff{Space}", u"", true},
    {"above 10FFFF", &withU, u"u", "u110000{Enter}", u"", true},
    {"a seventh digit", &withU, u"u", "u0000041", u"", true},
    {"Enter without a digit", &withU, u"u", "u{Enter}", u"", true},
    {"a key that is no digit", &withU, u"u", "u2g", u"", true},
    {"a sequence that begins with the trigger wins", &withU, u"u", "ua", u"\u0103", false},
    {"and one that goes on with a digit", &withU, u"u", "u23", u"X", false},
    {"the table follows u 2, code point entry takes over at a", &withU, u"u", "u2a{Space}", u"*", false},
    {"and at Enter", &withU, u"u", "u2{Enter}", u"\u0002", false},
    {"a trigger no sequence begins with starts the entry at once", &withoutU, u"u", "u263a{Enter}", u"\u263a", false},
    {"a trigger of two keys", &withoutU, u"cp", "cp41{Space}", u"A", false},
    {"half of it is nothing", &withoutU, u"cp", "cx", u"", true},
    {"a sequence that is the trigger itself shadows it", &uIsASequence, u"u", "u", u"\u00fc", false},
    {"switched off, u 2 0 is a sequence that is not there, and the keys after it are the application's", &withU,
     u"", "u2014{Enter}", u"14\r", true},
    {"Escape in a plain sequence still beeps", &withU, u"u", "a{Esc}", u"", true},
};

class CodePointTest : public keyboard::KeyboardTest, public ::testing::WithParamInterface<EntryRow> {
 protected:
  // Taps each key of the text in turn, compose first.
  std::string Script(const std::string& keys) {
    std::string script = "C+ C-";
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string key(1, keys[i]);
      if (keys[i] == '{') {
        size_t close = keys.find('}', i);
        key = keys.substr(i + 1, close - i - 1);
        i = close;
      }
      script += " " + key + "+ " + key + "-";
    }
    return script;
  }
};

TEST_P(CodePointTest, TypesWhatTheKeysSay) {
  const EntryRow& row = GetParam();
  Load(*row.sequences);
  for (size_t i = 0; i < row.trigger.size(); ++i) table.codePointTrigger[i] = row.trigger[i];
  table.codePointTriggerLength = static_cast<uint8_t>(row.trigger.size());
  ClearRecords();
  Play(Script(row.keys));
  EXPECT_EQ(sim::typed, row.typed);
  EXPECT_EQ(sim::beeps, row.beep ? std::vector<UINT>{MB_ICONERROR} : std::vector<UINT>{});
  EXPECT_EQ(composeState.hookState, HookState::Idle);
  EXPECT_EQ(PairingFaults(), "");
  // Whatever ended it, the next sequence begins afresh.
  Play(Script("ab"));
  EXPECT_EQ(sim::typed, row.typed + u"x");
}

INSTANTIATE_TEST_SUITE_P(Entries, CodePointTest, ::testing::ValuesIn(entryRows));

// Keys of the entry are swallowed like those of any sequence: the
// application gets only the character.
class CodePointKeysTest : public keyboard::KeyboardTest {};

TEST_F(CodePointKeysTest, NeverReachTheApplication) {
  Load({{u"ab", u"x"}});
  table.codePointTrigger[0] = u'u';
  table.codePointTriggerLength = 1;
  ClearRecords();
  Play("C+ C- u+ u- 2+ 2- 0+ 0- Back+ Back- 0+ 0- 1+ 1- 4+ 4- Enter+ Enter-");
  for (const sim::LowLevelEvent& e : sim::passed) EXPECT_NE(e.data.flags & LLKHF_INJECTED, 0u) << e.data.vkCode;
  EXPECT_EQ(sim::typed, u"\u2014");
}

// The shipped configuration with X11's set: its sequences that begin with u
// stay, and code point entry works beside them.
TEST_F(CodePointKeysTest, LiveBesideTheShippedSequences) {
  std::u16string name = sim::Utf16(std::string(VELM_SOURCE_DIR) + "/res/velmrc");
  sim::moduleFileName = sim::Utf16(std::string(VELM_BINARY_DIR) + "/velm");
  ConfigText text{};
  ConfigParser parser{};
  ASSERT_TRUE(ReadConfigFile(name.c_str(), text));
  ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table, name.c_str());
  EXPECT_TRUE(parser.ok);
  ReleaseConfigParser(parser);
  ReleaseConfigText(text);
  composeKey = table.composeKey;
  Publish();
  ClearRecords();
  Play("C+ C- u+ u- a+ a- C+ C- u+ u- 2+ 2- 0+ 0- 1+ 1- 4+ 4- Enter+ Enter- C+ C- u+ u- 0+ 0- e+ e- 9+ 9- Space+ "
       "Space- C+ C- u+ u- 1+ 1- f+ f- 6+ 6- 0+ 0- 0+ 0- Space+ Space-");
  EXPECT_EQ(sim::typed, u"\u0103\u2014\u00e9\U0001F600");
  EXPECT_TRUE(sim::beeps.empty());
}

}  // namespace
