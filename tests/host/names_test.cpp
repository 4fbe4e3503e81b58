// The names of the Sequences window, from the names file the build makes:
// the name column of each kind of result, the filter by words of names and
// the order of what it finds, a names file that is missing or damaged in
// each way we know, and the memory the names take while the window is
// open and give back when it closes.
#include "shell/names.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "shell/sequence_rows.h"
#include "shell/sequences.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

using Strings = std::vector<std::u16string>;
using Sequences = std::vector<std::pair<std::u16string, std::u16string>>;

// Results named each way, and the neighbours a query must rank below them.
const Sequences namedSequences = {
    {u"E=", u"\u20ac"},                                    // EURO SIGN
    {u"C=", u"\u20a0"},                                    // EURO-CURRENCY SIGN
    {u"--", u"\u2014"},                                    // EM DASH
    {u"2-", u"\u2e3a"},                                    // TWO-EM DASH
    {u"tu", u"\U0001F44D"},                                // THUMBS UP SIGN
    {u"tm", u"\U0001F44D\U0001F3FD"},                      // an emoji sequence
    {u"'A", u"\u00c1"},                                    // capital A with acute
    {u"'a", u"\u00e1"},                                    // small a with acute
    {u"^'a", u"\u1ea5"},                                   // a with circumflex and acute
    {u"''", u"\u00b4"},                                    // ACUTE ACCENT
    {u"ka", u"\uac00"},                                    // a Hangul syllable
    {u"zh", u"\u4e2d"},                                    // an ideograph of a range
    {u"nb", u"\u00a0"},                                    // found by its alias NBSP too
    {u"rh", u"\u2764"},                                    // found by its emoji name too
    {u"ht", u"\t"},                                        // a control character
    {u"fa", u"\U0001F468\u200d\U0001F469\u200d\U0001F467"},  // family
    {u"ab", u"ab"},                                        // several characters
    {u"pu", u"\ue000"},                                    // no name
    {u"lo", std::u16string(17, u'x')},                     // more than are named
};

std::string NamesFile() { return ReadWholeFile(std::string(VELM_BINARY_DIR) + "/velm-names.bin"); }

uint32_t Get32(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

void Set32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

class NamesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    sim::moduleFileName = sim::Utf16(Path("velm.exe"));
  }
  void TearDown() override {
    ReleaseSequenceRows(rows);
    ReleaseNames(nameStore);
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  // The names file beside the program holds `bytes`; the rows are built.
  bool Build(const std::string& bytes, const Sequences& sequences = namedSequences) {
    WriteWholeFile(Path("velm-names.bin"), bytes);
    bool loaded = LoadNames(nameStore);
    PublishTable(table, sequences);
    BuildSequenceRows(table, rows);
    return loaded;
  }
  void Filter(const std::u16string& text) { FilterSequenceRows(table, rows, text.data(), text.size()); }
  Strings Shown() const {
    Strings shown;
    for (uint64_t i = 0; i < rows.shownCount; ++i) shown.push_back(ShownRowText(rows, i));
    return shown;
  }
  std::u16string Row(const std::u16string& keys) const {
    for (const std::u16string& row : Shown()) {
      if (row.substr(0, row.find(u'\t')) == keys) return row;
    }
    return u"<none>";
  }
  Strings FirstKeys(size_t count) const {
    Strings keys;
    for (const std::u16string& row : Shown()) {
      if (keys.size() < count) keys.push_back(row.substr(0, row.find(u'\t')));
    }
    return keys;
  }

  ComposeTable table;
  SequenceRows rows = {};
};

// Each row ends in its result's name, after the code points.
TEST_F(NamesTest, EachRowEndsInItsResultsName) {
  ASSERT_TRUE(Build(NamesFile()));
  struct Case {
    std::u16string keys;
    std::u16string row;
  };
  const Case cases[] = {
      {u"E=", u"E=\t\u20ac\tU+20AC\tEURO SIGN"},
      {u"tm", u"tm\t\U0001F44D\U0001F3FD\tU+1F44D U+1F3FD\tthumbs up: medium skin tone"},
      {u"fa",
       u"fa\t\U0001F468 U+200D \U0001F469 U+200D \U0001F467\tU+1F468 U+200D U+1F469 U+200D U+1F467\t"
       u"family: man, woman, girl"},
      {u"ka", u"ka\t\uac00\tU+AC00\tHANGUL SYLLABLE GA"},
      {u"zh", u"zh\t\u4e2d\tU+4E2D\tCJK UNIFIED IDEOGRAPH-4E2D"},
      {u"ht", u"ht\tU+0009\tU+0009\tCHARACTER TABULATION"},
      {u"nb", u"nb\tU+00A0\tU+00A0\tNO-BREAK SPACE"},
      {u"ab", u"ab\tab\tU+0061 U+0062\tLATIN SMALL LETTER A + LATIN SMALL LETTER B"},
      {u"pu", u"pu\t\ue000\tU+E000\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(Row(c.keys), c.row);
  std::u16string many;
  for (int i = 0; i < 16; ++i) many += i == 0 ? u"LATIN SMALL LETTER X" : u" + LATIN SMALL LETTER X";
  std::u16string longRow = Row(u"lo");
  EXPECT_EQ(longRow.substr(longRow.rfind(u'\t') + 1), many + u" \u2026");
}

TEST_F(NamesTest, QueriesFindWordsOfNamesClosestFirst) {
  ASSERT_TRUE(Build(NamesFile()));
  struct Case {
    std::u16string query;
    Strings first;  // the keys of the first rows shown
  };
  const Case cases[] = {
      {u"euro", {u"E=", u"C="}},
      {u"EURO sign", {u"E=", u"C="}},
      {u"em dash", {u"--", u"2-"}},
      {u"dash em", {u"--", u"2-"}},
      {u"thumbs up", {u"tu", u"tm"}},
      {u"thu", {u"tu", u"tm"}},
      {u"a acute", {u"'a", u"'A"}},
      {u"acute A", {u"'a", u"'A"}},
      {u"capital a acute", {u"'A"}},
      {u"acute", {u"''", u"'a"}},
      {u"euro-currency", {u"C="}},
      {u"hangul ga", {u"ka"}},
      {u"ideograph 4e2d", {u"zh"}},
      {u"nbsp", {u"nb"}},
      {u"red heart", {u"rh"}},
      {u"tab", {u"ht"}},
      {u"girl family", {u"fa"}},
      {u"small b", {u"ab"}},
      {u"ab", {u"ab"}},  // by its keys first, as before
      {u"euro xyzzy", {}},
      {u"-", {u"--", u"2-"}},  // no word: only what the keys hold
  };
  for (const Case& c : cases) {
    Filter(c.query);
    EXPECT_EQ(FirstKeys(c.first.size()), c.first) << sim::Utf8(c.query);
  }
  Filter(u"euro");
  EXPECT_EQ(rows.shownCount, 2u);
}

// A file that is missing or damaged is not used at all: the rows are as
// they are without names and the filter still finds by keys, results and
// code points.
TEST_F(NamesTest, AMissingOrDamagedFileLeavesTheWindowWithoutNames) {
  const std::string good = NamesFile();
  uint32_t ranges = Get32(good, 8), blocks = Get32(good, 12), offsets = Get32(good, 16);
  uint32_t firstEntry = Get32(good, offsets);
  uint32_t secondBlock = Get32(good, offsets + 4);
  ASSERT_GT(ranges, 0u);
  ASSERT_GT(blocks, 2u);
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"empty", [](std::string& f) { f.clear(); }},
      {"shorter than its header", [](std::string& f) { f.resize(19); }},
      {"another file's magic", [](std::string& f) { f[7] = '2'; }},
      {"cut short by one byte", [](std::string& f) { f.pop_back(); }},
      {"one byte too many", [](std::string& f) { f.push_back(0); }},
      {"cut in the middle", [](std::string& f) { f.resize(f.size() / 2); }},
      {"offsets past the end", [&](std::string& f) { Set32(f, 16, static_cast<uint32_t>(f.size()) + 1); }},
      {"offsets inside the header", [](std::string& f) { Set32(f, 16, 4); }},
      {"more ranges than fit", [&](std::string& f) { Set32(f, 8, ranges + 1); }},
      {"a range beyond U+10FFFF", [](std::string& f) { Set32(f, 24, 0x110000); }},
      {"a range that ends before it begins", [](std::string& f) { Set32(f, 20, 0x10FFFF); }},
      {"a block count past the end", [](std::string& f) { Set32(f, 12, 0xFFFFFFFF); }},
      {"a block count short of the offsets", [&](std::string& f) { Set32(f, 12, blocks - 1); }},
      {"a block that begins elsewhere", [&](std::string& f) { Set32(f, offsets, firstEntry + 1); }},
      {"an empty block", [&](std::string& f) { Set32(f, offsets + 4, firstEntry); }},
      {"blocks out of order", [&](std::string& f) { Set32(f, offsets + 8, secondBlock - 1); }},
      {"a block that ends past the file, the next one out of order",
       [&](std::string& f) { Set32(f, offsets + 4, static_cast<uint32_t>(f.size()) + 1000); }},
      {"a key longer than its block", [&](std::string& f) { f[firstEntry] = static_cast<char>(255); }},
      {"a key of no units", [&](std::string& f) { f[firstEntry] = 0; }},
      {"a first name that shares with none",
       [&](std::string& f) { f[firstEntry + 1 + 2 * static_cast<uint8_t>(f[firstEntry])] = 1; }},
      {"keys out of order", [&](std::string& f) { f[secondBlock + 1] = 0, f[secondBlock + 2] = 0; }},
      {"a name past its block",
       [&](std::string& f) { f[firstEntry + 2 + 2 * static_cast<uint8_t>(f[firstEntry])] = static_cast<char>(254); }},
      {"larger than a names file can be", [](std::string& f) { f.resize(16777217); }},
  };
  const Sequences plain = {{u"E=", u"\u20ac"}, {u"ab", u"ab"}};
  {
    SCOPED_TRACE("no file");
    PublishTable(table, plain);
    EXPECT_FALSE(LoadNames(nameStore));
    BuildSequenceRows(table, rows);
    EXPECT_EQ(Shown(), (Strings{u"E=\t\u20ac\tU+20AC", u"ab\tab\tU+0061 U+0062"}));
    ReleaseSequenceRows(rows);
    ReleaseTable(table);
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string bytes = good;
    damage.apply(bytes);
    int64_t blocksBefore = sim::heap.blocksInUse;
    EXPECT_FALSE(Build(bytes, plain));
    EXPECT_EQ(nameStore.file.data, nullptr);
    EXPECT_EQ(Shown(), (Strings{u"E=\t\u20ac\tU+20AC", u"ab\tab\tU+0061 U+0062"}));
    Filter(u"euro");
    EXPECT_TRUE(Shown().empty());
    Filter(u"u+20ac");
    EXPECT_EQ(FirstKeys(2), Strings{u"E="});
    ReleaseSequenceRows(rows);
    ReleaseTable(table);
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
  }
  // And the good file, written the same way, is taken.
  EXPECT_TRUE(Build(good, plain));
  EXPECT_EQ(Row(u"E="), u"E=\t\u20ac\tU+20AC\tEURO SIGN");
}

// In the running program: the names come when the window opens, the list
// gets the name column, the filter finds by name, and everything is given
// back when the window closes, each time.
TEST_F(NamesTest, TheWindowReadsTheNamesWhenItOpensAndGivesThemBackWhenItCloses) {
  ReleaseNames(nameStore);
  privateHeap = nullptr;
  WriteWholeFile(Path("velm-names.bin"), NamesFile());
  WriteWholeFile("velmrc", ":5D;\n+ \"E=\" : 20AC;\n+ \"ae\" : E6;\n");
  int64_t blocks = -1, bytes = -1;
  auto open = [] {
    sim::menuChoice = IDM_SEQUENCES;
    PostMessageW(mainWindow, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP);
  };
  std::vector<std::function<void()>> steps = {[&] {
    blocks = sim::heap.blocksInUse;
    bytes = sim::heap.bytesInUse;
  }};
  for (int round = 0; round < 2; ++round) {
    steps.push_back(open);
    steps.push_back([&] {
      EXPECT_NE(nameStore.file.data, nullptr);
      EXPECT_EQ(sim::ListText(GetDlgItem(sequencesWindow, IDC_SEQUENCES_LIST)),
                u"> E=\t\u20ac\tU+20AC\tEURO SIGN\nae\t\u00e6\tU+00E6\tLATIN SMALL LETTER AE\n");
      EXPECT_GT(sim::heap.bytesInUse, bytes + static_cast<int64_t>(NamesFile().size()));
    });
    steps.push_back([] { EXPECT_TRUE(sim::TypeKeys("small ae")); });
    steps.push_back([] {
      EXPECT_EQ(sim::ListText(GetDlgItem(sequencesWindow, IDC_SEQUENCES_LIST)),
                u"> ae\t\u00e6\tU+00E6\tLATIN SMALL LETTER AE\n");
    });
    steps.push_back([] { EXPECT_TRUE(sim::TypeKeys("\x1b")); });
    steps.push_back([&] {
      EXPECT_EQ(sequencesWindow, nullptr);
      EXPECT_EQ(nameStore.file.data, nullptr);
      EXPECT_EQ(sim::heap.blocksInUse, blocks);
      EXPECT_EQ(sim::heap.bytesInUse, bytes);
    });
  }
  for (auto& step : steps) sim::script.push_back(step);
  EXPECT_EQ(Run({"velm.exe", "velm.log"}), static_cast<long long>(sim::scriptEndCode));
}

}  // namespace
