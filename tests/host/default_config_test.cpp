// The shipped default configuration, res/velmrc, read by the real parser as
// start-up reads it, with the shipped sets beside the program: it must load
// without a single error, and give what X11 gives for the sequences people
// know from there.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "app/memory.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

class DefaultConfigTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    // The build folder holds the shipped sets, as the program's folder does
    // once installed.
    sim::moduleFileName = sim::Utf16(std::string(VELM_BINARY_DIR) + "/velm");
    ASSERT_TRUE(ReadConfigFile(name.c_str(), text));
    ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table, name.c_str());
  }
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ReleaseConfigText(text);
    ProgramTest::TearDown();
  }

  std::u16string name = sim::Utf16(std::string(VELM_SOURCE_DIR) + "/res/velmrc");
  ConfigText text{};
  ConfigParser parser{};
  ComposeTable table;
};

TEST_F(DefaultConfigTest, LoadsWithoutErrorsAndTheMenuKey) {
  EXPECT_TRUE(parser.ok);
  EXPECT_EQ(sim::Utf8(std::u16string(parser.errors.start, parser.errors.start + parser.errors.size)), "");
  EXPECT_EQ(table.composeKey, 0x5Du);
  EXPECT_GE(table.results.size, 2900u) << "X11's set and more";
  EXPECT_GE(SourceCount(table), 2u) << "the configuration and the sets it includes";
}

// One sequence from each group, X11's results where the old hand-written
// set differed from them, and every kind of result.
TEST_F(DefaultConfigTest, SequencesGiveWhatX11Gives) {
  struct Case {
    std::u16string sequence;
    std::u16string result;
  } cases[] = {
      {u"'e", u"\u00E9"},        // acute, either order
      {u"e'", u"\u00E9"},        //
      {u"`a", u"\u00E0"},        // grave
      {u"^o", u"\u00F4"},        // circumflex
      {u"\"u", u"\u00FC"},       // diaeresis, either order
      {u"u\"", u"\u00FC"},       //
      {u"~n", u"\u00F1"},        // tilde
      {u"oa", u"\u00E5"},        // ring
      {u"<c", u"\u010D"},        // caron
      {u",s", u"\u015F"},        // cedilla, as X11 has it
      {u"c,", u"\u00E7"},        //
      {u";a", u"\u0105"},        // ogonek
      {u".z", u"\u017C"},        // dot above
      {u"i.", u"\u0131"},        // dotless i
      {u"/l", u"\u0142"},        // stroke
      {u"=o", u"\u0151"},        // double acute
      {u"_a", u"\u0101"},        // macron
      {u"ee", u"\u0259"},        // schwa
      {u"ss", u"\u00DF"},        // letters of their own
      {u"SS", u"\u1E9E"},        //
      {u"<\"", u"\u201C"},       // quotes
      {u">'", u"\u2019"},        //
      {u"---", u"\u2014"},       // dashes
      {u"  ", u"\u00A0"},        // the no-break space
      {u"->", u"\u2192"},        // arrows
      {u"<=", u"\u2264"},        // comparisons
      {u"^2", u"\u00B2"},        // superscripts
      {u"34", u"\u00BE"},        // fractions
      {u"=e", u"\u20AC"},        // currency
      {u"|c", u"\u00A2"},        //
      {u"mu", u"\u00B5"},        //
      {u"<3", u"\u2665"},        //
      {u"oe", u"\u0153"},        //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::Utf8(Lookup(table, c.sequence)), sim::Utf8(c.result)) << sim::Utf8(c.sequence);
  }
}

}  // namespace
