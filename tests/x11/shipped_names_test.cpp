// Finding by name in the shipped configuration, as a user of the Sequences
// window does: the queries users type most, and the first rows they get
// with the X11 set, the additions and the names file the build made.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "shell/names.h"
#include "shell/sequence_rows.h"
#include "support/program.h"

namespace {

class ShippedNamesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    sim::moduleFileName = sim::Utf16(std::string(VELM_BINARY_DIR) + "/velm");
    ASSERT_TRUE(ReadConfigFile(name.c_str(), text));
    ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table, name.c_str());
    ASSERT_TRUE(parser.ok);
    ASSERT_TRUE(LoadNames(nameStore));
    BuildSequenceRows(table, rows);
  }
  void TearDown() override {
    ReleaseSequenceRows(rows);
    ReleaseNames(nameStore);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ReleaseConfigText(text);
    ProgramTest::TearDown();
  }

  // The result of the shown row `index`: the row's second column.
  std::u16string ShownResult(uint64_t index) const {
    std::u16string row = ShownRowText(rows, index);
    size_t start = row.find(u'\t') + 1;
    return row.substr(start, row.find(u'\t', start) - start);
  }

  std::u16string name = sim::Utf16(std::string(VELM_SOURCE_DIR) + "/res/velmrc");
  ConfigText text{};
  ConfigParser parser{};
  ComposeTable table;
  SequenceRows rows = {};
};

TEST_F(ShippedNamesTest, TheQueriesUsersTypeFindTheirCharacterFirst) {
  struct Case {
    std::u16string query;
    std::u16string first;
  };
  const Case cases[] = {
      {u"euro", u"\u20ac"},          {u"em dash", u"\u2014"},   {u"thumbs up", u"\U0001F44D"},
      {u"a acute", u"\u00e1"},       {u"Acute A", u"\u00e1"},   {u"capital a acute", u"\u00c1"},
      {u"en dash", u"\u2013"},       {u"degree", u"\u00b0"},
      {u"grinning face", u"\U0001F600"}, {u"pound", u"\u00a3"},
      // The emoji's own name before the character's: "copyright", not
      // "COPYRIGHT SIGN"; the variation selector is shown by name.
      {u"copyright", u"\u00a9 U+FE0F"}, {u"red heart", u"\u2764 U+FE0F"},
  };
  printf("| Query | Rows | First rows |\n|---|---|---|\n");
  for (const Case& c : cases) {
    FilterSequenceRows(table, rows, c.query.data(), c.query.size());
    ASSERT_GT(rows.shownCount, 0u) << sim::Utf8(c.query);
    EXPECT_EQ(ShownResult(0), c.first) << sim::Utf8(c.query) << ": " << sim::Utf8(ShownRowText(rows, 0));
    std::string first;
    for (uint64_t i = 0; i < rows.shownCount && i < 3; ++i) first += (i > 0 ? ", " : "") + sim::Utf8(ShownResult(i));
    printf("| %s | %llu | %s |\n", sim::Utf8(c.query).c_str(), static_cast<unsigned long long>(rows.shownCount),
           first.c_str());
  }
}

}  // namespace
