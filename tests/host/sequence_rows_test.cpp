// The rows of the Sequences window: the exact text of each row and their
// order, the filter by text, case and code point, the count line, and the
// memory they take and give back.
#include "shell/sequence_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

using Strings = std::vector<std::u16string>;

// Single units and astral results, results of many units, keys that are a
// space, a tab, a line break and a control character, a result with a tab
// and one that is invisible, given out of order.
const std::vector<std::pair<std::u16string, std::u16string>> sampleSequences = {
    {u"ae", u"\u00e6"},   {u"sm", u"\U0001F600"}, {u"ssh", u"\u00af\\_(\u30c4)_/\u00af"},
    {u" -", u"\u00a0"},   {u"\t1", u"\u00b9"},    {u"o\x01", u"\u014d"},
    {u"ta", u"a\tb"},     {u"E=", u"\u20ac"},     {u"x\U0001F600", u"y"},
    {u"\r\n", u"\u21b5"}, {u"rg", u"\u00ae"},
};

// In the order of the sequences' units; keys, result and code points.
const Strings sampleRows = {
    u"U+0009 1\t\u00b9\tU+00B9",
    u"U+000D U+000A\t\u21b5\tU+21B5",
    u"\u2423-\tU+00A0\tU+00A0",
    u"E=\t\u20ac\tU+20AC",
    u"ae\t\u00e6\tU+00E6",
    u"o U+0001\t\u014d\tU+014D",
    u"rg\t\u00ae\tU+00AE",
    u"sm\t\U0001F600\tU+1F600",
    u"ssh\t\u00af\\_(\u30c4)_/\u00af\tU+00AF U+005C U+005F U+0028 U+30C4 U+0029 U+005F U+002F U+00AF",
    u"ta\ta U+0009 b\tU+0061 U+0009 U+0062",
    u"x\U0001F600\ty\tU+0079",
};

class SequenceRowsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
  }
  void TearDown() override {
    ReleaseSequenceRows(rows);
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  void Build(const std::vector<std::pair<std::u16string, std::u16string>>& sequences) {
    PublishTable(table, sequences);
    BuildSequenceRows(table, rows);
  }
  void Filter(const std::u16string& text) { FilterSequenceRows(table, rows, text.data(), text.size()); }
  Strings Shown() const {
    Strings shown;
    for (uint64_t i = 0; i < rows.shownCount; ++i) shown.push_back(ShownRowText(rows, i));
    return shown;
  }
  // The keys column of the shown rows.
  Strings ShownKeys() const {
    Strings keys;
    for (const std::u16string& row : Shown()) keys.push_back(row.substr(0, row.find(u'\t')));
    return keys;
  }
  std::u16string Count() const {
    WCHAR buffer[countTextSize];
    CountText(rows, buffer);
    return buffer;
  }

  ComposeTable table;
  SequenceRows rows = {};
};

TEST_F(SequenceRowsTest, EveryRowIsTheKeysTheResultAndItsCodePointsInSequenceOrder) {
  Build(sampleSequences);
  EXPECT_EQ(Shown(), sampleRows);
  EXPECT_EQ(rows.count, sampleRows.size());
  EXPECT_EQ(Count(), u"11 of 11 sequences");
}

// The walk goes down and back up the trie: siblings in unit order after all
// that lies below the first of them.
TEST_F(SequenceRowsTest, RowsFollowTheTrieAcrossSharedPrefixes) {
  Build({{u"b", u"1"}, {u"abd", u"2"}, {u"abc", u"3"}, {u"ac", u"4"}, {u"\u00e9", u"5"}, {u"Z", u"6"}});
  EXPECT_EQ(ShownKeys(), (Strings{u"Z", u"abc", u"abd", u"ac", u"b", u"\u00e9"}));
  EXPECT_EQ(Shown()[1], u"abc\t3\tU+0033");
}

// With code point entry on, its rule is the first row: found by its keys
// or words, never by a code point, and no sequence in the count.
TEST_F(SequenceRowsTest, CodePointEntryIsTheFirstRow) {
  PublishTable(table, {{u"ua", u"\u0103"}, {u"ab", u"x"}});
  table.codePointTrigger[0] = u'u';
  table.codePointTriggerLength = 1;
  BuildSequenceRows(table, rows);
  const std::u16string rule = u"u\u2026\tany character\tits hexadecimal code point, Enter or Space";
  EXPECT_EQ(Shown(), (Strings{rule, u"ab\tx\tU+0078", u"ua\t\u0103\tU+0103"}));
  EXPECT_EQ(Count(), u"2 of 2 sequences");
  Filter(u"CHARACTER");
  EXPECT_EQ(Shown(), Strings{rule});
  EXPECT_EQ(Count(), u"0 of 2 sequences");
  Filter(u"u");
  EXPECT_EQ(Shown(), (Strings{rule, u"ua\t\u0103\tU+0103"}));
  EXPECT_EQ(Count(), u"1 of 2 sequences");
  Filter(u"U+0078");
  EXPECT_EQ(ShownKeys(), Strings{u"ab"});
  ReleaseSequenceRows(rows);
  table.codePointTriggerLength = 0;
  BuildSequenceRows(table, rows);
  EXPECT_EQ(ShownKeys(), (Strings{u"ab", u"ua"}));
}

TEST_F(SequenceRowsTest, ATableWithoutSequencesHasNoRows) {
  Build({});
  EXPECT_TRUE(Shown().empty());
  Filter(u"a");
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Count(), u"0 of 0 sequences");
}

TEST_F(SequenceRowsTest, OneSequenceIsCountedInTheSingular) {
  Build({{u"ab", u"x"}});
  EXPECT_EQ(Count(), u"1 of 1 sequence");
  Filter(u"q");
  EXPECT_EQ(Count(), u"0 of 1 sequence");
}

TEST_F(SequenceRowsTest, FilterTable) {
  struct Row {
    const char* why;
    std::u16string filter;
    Strings keys;  // the keys column of the rows shown
  };
  const Row filterRows[] = {
      {"empty: every row",
       u"",
       {u"U+0009 1", u"U+000D U+000A", u"\u2423-", u"E=", u"ae", u"o U+0001", u"rg", u"sm", u"ssh", u"ta",
        u"x\U0001F600"}},
      {"a letter in sequences, either case", u"s", {u"sm", u"ssh"}},
      {"the same letter in capitals", u"S", {u"sm", u"ssh"}},
      {"two letters in a sequence", u"ss", {u"ssh"}},
      {"a capital in the sequence found by a small letter", u"e=", {u"E="}},
      {"in sequences and in a result", u"a", {u"ae", u"ta"}},
      {"in a result", u"\u00e6", {u"ae"}},
      {"a result's capital", u"\u00c6", {u"ae"}},
      {"inside a longer result", u"\u30c4)", {u"ssh"}},
      {"an astral character", u"x\U0001F600", {u"x\U0001F600"}},
      {"a space is found in sequences", u" ", {u"\u2423-"}},
      {"a tab in a sequence and in a result", u"\t", {u"U+0009 1", u"ta"}},
      {"a code point as U+E6", u"U+E6", {u"ae"}},
      {"a code point as u+00e6", u"u+00e6", {u"ae"}},
      {"a code point as e6", u"e6", {u"ae"}},
      {"an astral code point", u"1f600", {u"sm"}},
      {"text that is also a code point finds both: ae and U+00AE", u"ae", {u"ae", u"rg"}},
      {"a code point inside a longer result", u"U+30C4", {u"ssh"}},
      {"a code point is matched whole, not in part", u"U+30C", {}},
      {"U+ alone names nothing", u"U+", {}},
      {"more than six digits", u"00000e6", {}},
      {"beyond the last code point", u"110000", {}},
      {"no row", u"\u00fc", {}},
  };
  Build(sampleSequences);
  for (const Row& row : filterRows) {
    SCOPED_TRACE(row.why);
    Filter(row.filter);
    EXPECT_EQ(ShownKeys(), row.keys);
  }
  Filter(u"s");
  EXPECT_EQ(Count(), u"2 of 11 sequences");
}

// What follows the first 255 units of a filter is not looked at.
TEST_F(SequenceRowsTest, OnlyTheFirst255UnitsOfAFilterCount) {
  std::u16string keys(maxFilterLength, u'a');
  Build({{keys, u"x"}, {u"b", u"y"}});
  Filter(keys + u"zzz");
  EXPECT_EQ(ShownKeys(), (Strings{keys}));
  Filter(keys.substr(1) + u"z");
  EXPECT_TRUE(Shown().empty());
}

TEST_F(SequenceRowsTest, FilteringTakesNoMemoryAndReleasingGivesAllBack) {
  int64_t blocksBefore = sim::heap.blocksInUse;
  int64_t bytesBefore = sim::heap.bytesInUse;
  PublishTable(table, sampleSequences);
  int64_t tableBlocks = sim::heap.blocksInUse;
  int64_t tableBytes = sim::heap.bytesInUse;
  BuildSequenceRows(table, rows);
  EXPECT_GT(sim::heap.bytesInUse, tableBytes);
  uint64_t allocations = sim::heap.allocCalls;
  for (const char16_t* filter : {u"a", u"U+E6", u"", u"\u00c6", u"zz"}) Filter(filter);
  EXPECT_EQ(sim::heap.allocCalls, allocations);
  ReleaseSequenceRows(rows);
  EXPECT_EQ(sim::heap.blocksInUse, tableBlocks);
  EXPECT_EQ(sim::heap.bytesInUse, tableBytes);
  EXPECT_EQ(rows.count, 0u);
  EXPECT_EQ(rows.texts.start, nullptr);
  EXPECT_EQ(rows.rows, nullptr);
  ReleaseTable(table);
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
  EXPECT_EQ(sim::heap.bytesInUse, bytesBefore);
}

TEST_F(SequenceRowsTest, TheTableIsOnlyRead) {
  PublishTable(table, sampleSequences);
  std::vector<uint16_t> pool(table.pool.start, table.pool.start + table.pool.size);
  std::vector<std::u16string> results;
  for (const auto& [sequence, result] : sampleSequences) results.push_back(Lookup(table, sequence));
  BuildSequenceRows(table, rows);
  Filter(u"A");
  EXPECT_EQ(std::vector<uint16_t>(table.pool.start, table.pool.start + table.pool.size), pool);
  for (size_t i = 0; i < sampleSequences.size(); ++i) EXPECT_EQ(Lookup(table, sampleSequences[i].first), results[i]);
}

}  // namespace
