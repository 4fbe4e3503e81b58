// Files made to cost: the error list and the log keep the first 1,000
// errors with their notes and end with one line that counts the rest, in
// a single file and across included files alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "config/parser.h"
#include "log/log.h"
#include "support/program.h"

namespace {

using Lines = std::vector<std::string>;

Lines Split(const std::string& text, const std::string& end) {
  Lines lines;
  size_t start = 0;
  for (size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + end.size();
  }
  EXPECT_EQ(start, text.size()) << "unterminated line";
  return lines;
}

class HostileInputTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
  }
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ProgramTest::TearDown();
  }
  // Parses the text as the file `name` (null: no file, no includes) with
  // the log open at every level; the error list and the log, line by line.
  void Parse(const std::string& bytes, const char16_t* name = nullptr) {
    text = bytes;
    ASSERT_TRUE(LogOpen(u"parse.log", 15));
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    ParseConfiguration(parser, start, start + text.size(), table, name);
    LogClose();
    errors = Split(sim::Utf8(std::u16string(parser.errors.start, parser.errors.start + parser.errors.size)), "\r\n");
    log = Split(ReadWholeFile(Path("parse.log")), "\n");
  }
  // The log holds exactly the error list, each line at the error level.
  void ExpectLogIsTheList() {
    Lines expected;
    for (const std::string& line : errors) expected.push_back("[ERROR] " + line);
    Lines logged;
    for (const std::string& line : log) {
      if (line.rfind("[ERROR] ", 0) == 0) logged.push_back(line);
    }
    EXPECT_EQ(logged, expected);
  }

  ConfigParser parser = {};
  ComposeTable table = {};
  std::string text;
  Lines errors;
  Lines log;
};

std::string Repeated(const std::string& piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST_F(HostileInputTest, NothingButSemicolonsKeepsTheFirstThousandAndCountsTheRest) {
  struct Row {
    size_t lines;
    const char* last;  // the list's last line
  };
  const Row rows[] = {
      {1000, "In line 1000: unexpected token, expected declaration."},
      {1001, "\u2026 and 1 more error"},
      {25000, "\u2026 and 24,000 more errors"},
      {1001000, "\u2026 and 1,000,000 more errors"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    table = ComposeTable{};
    Parse(Repeated(";\n", row.lines));
    EXPECT_FALSE(parser.ok);
    ASSERT_EQ(errors.size(), row.lines == 1000 ? 1000u : 1001u);
    EXPECT_EQ(errors[999], "In line 1000: unexpected token, expected declaration.");
    EXPECT_EQ(errors.back(), row.last);
    ExpectLogIsTheList();
  }
}

// Each error keeps its notes; the errors past the limit lose theirs too.
TEST_F(HostileInputTest, AConflictKeepsItsNotesAndADroppedOneLosesThem) {
  std::string file;
  for (int i = 0; i < 3; ++i) file += "+'a' '" + std::string(1, static_cast<char>('b' + i)) + "' : 'x';\n";
  file += Repeated("+'a' : 'y';\n", 1002);
  Parse(file);
  ASSERT_EQ(errors.size(), 1000u * 4 + 1);
  EXPECT_EQ(errors[0], "In line 4: sequence would shadow or be shadowed by another one due to shared prefix.");
  EXPECT_EQ(errors[3], "In line 4:   note: sequence declared in line 3 shares prefix.");
  EXPECT_EQ(errors[3996], "In line 1003: sequence would shadow or be shadowed by another one due to shared prefix.");
  EXPECT_EQ(errors[3999], "In line 1003:   note: sequence declared in line 3 shares prefix.");
  EXPECT_EQ(errors[4000], "\u2026 and 2 more errors");
  ExpectLogIsTheList();
}

// The limit is the whole parse's: an included file's errors count with
// its includer's, and the one count line ends the list.
TEST_F(HostileInputTest, IncludedFilesShareTheLimit) {
  WriteWholeFile(Path("more"), Repeated(";\n", 600));
  Parse(Repeated(";\n", 300) + "include \"more\";\n" + Repeated(";\n", 300), u"velmrc");
  ASSERT_EQ(errors.size(), 1001u);
  EXPECT_EQ(errors[299], "In velmrc, line 300: unexpected token, expected declaration.");
  EXPECT_EQ(errors[300], "In more, line 1: unexpected token, expected declaration.");
  EXPECT_EQ(errors[899], "In more, line 600: unexpected token, expected declaration.");
  EXPECT_EQ(errors[999], "In velmrc, line 401: unexpected token, expected declaration.");
  EXPECT_EQ(errors[1000], "\u2026 and 200 more errors");
  ExpectLogIsTheList();
}

}  // namespace
