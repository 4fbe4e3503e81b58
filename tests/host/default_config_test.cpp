// The shipped default configuration, res/velmrc, read by the real parser: it
// must load without a single error, and its sequences must give the
// characters its comments promise, including those written as code points
// and those outside the Basic Multilingual Plane.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "app/memory.h"
#include "compose/table.h"
#include "config/parser.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

class DefaultConfigTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    text = ReadWholeFile(std::string(VELM_SOURCE_DIR) + "/res/velmrc");
    ASSERT_FALSE(text.empty());
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    ParseConfiguration(parser, start, start + text.size(), table);
  }
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  std::string text;
  ConfigParser parser{};
  ComposeTable table;
};

TEST_F(DefaultConfigTest, LoadsWithoutErrorsAndTheMenuKey) {
  EXPECT_TRUE(parser.ok);
  EXPECT_EQ(sim::Utf8(std::u16string(parser.errors.start, parser.errors.start + parser.errors.size)), "");
  EXPECT_EQ(table.composeKey, 0x5Du);
  EXPECT_GE(table.results.size, 300u) << "the default set is meant to be rich";
}

// One sequence from each group, and every way the file writes a result.
TEST_F(DefaultConfigTest, SequencesGiveTheCharactersTheirGroupsPromise) {
  struct Case {
    std::u16string sequence;
    std::u16string result;
  } cases[] = {
      {u"'e", u"\u00E9"},          // acute
      {u"`a", u"\u00E0"},          // grave
      {u"^o", u"\u00F4"},          // circumflex
      {u"\"u", u"\u00FC"},         // diaeresis, written between apostrophes
      {u"~n", u"\u00F1"},          // tilde
      {u"oa", u"\u00E5"},          // ring
      {u"<c", u"\u010D"},          // caron
      {u",s", u"\u0219"},          // comma below, not the cedilla
      {u";a", u"\u0105"},          // ogonek
      {u".z", u"\u017C"},          // dot above
      {u"/l", u"\u0142"},          // stroke
      {u"=o", u"\u0151"},          // double acute
      {u"ss", u"\u00DF"},          // letters of their own
      {u"SS", u"\u1E9E"},          //
      {u"\"<", u"\u201C"},         // quotes
      {u"'>", u"\u2019"},          //
      {u"-m", u"\u2014"},          // dashes
      {u"  ", u"\u00A0"},          // a code point item
      {u"->", u"\u2192"},          // arrows
      {u"<=>", u"\u21D4"},         // three keys where two would clash
      {u"!=", u"\u2260"},          // comparisons
      {u"ma", u"\u2200"},          // maths
      {u"^2", u"\u00B2"},          // superscripts
      {u"34", u"\u00BE"},          // fractions
      {u"$e", u"\u20AC"},          // currency
      {u"gu", u"\u03B8"},          // Greek, by the Greek keyboard
      {u":D", u"\U0001F600"},      // astral: a surrogate pair
      {u"<3", u"\u2764\uFE0F"},    // two code points
      {u"<=", u"<none>"},          // only the start of <== and <=>
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::Utf8(Lookup(table, c.sequence)), sim::Utf8(c.result)) << sim::Utf8(c.sequence);
  }
}

}  // namespace
