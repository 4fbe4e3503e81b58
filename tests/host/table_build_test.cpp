// The table built at once from a whole file against the plainest insertion
// one declaration after another, kept here: for random declaration lists,
// with keys that begin one another often and other mistakes between them,
// the same sequences with the same results in the same order, and the same
// error list and log, byte for byte, the cut at 1,000 errors included.
#include <gtest/gtest.h>

#include <stdint.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "config/parser.h"
#include "log/log.h"
#include "support/program.h"

namespace {

using Lines = std::vector<std::string>;

struct Stored {
  std::u16string result;
  uint64_t line;
};
using Sequences = std::map<std::u16string, Stored>;

struct Reference {
  Lines errors;
  Sequences stored;
  uint64_t kept = 0, dropped = 0;
  bool dropping = false;

  void Error(const std::string& line) {
    dropping = kept >= 1000;
    if (dropping) {
      ++dropped;
      return;
    }
    ++kept;
    errors.push_back(line);
  }
  void Note(const std::string& line) {
    if (!dropping) errors.push_back(line);
  }

  // Stored when nothing stored conflicts; otherwise an error, with a note
  // for the stored key that begins it or for each one it begins.
  void Insert(const std::u16string& key, const std::u16string& result, uint64_t line) {
    std::vector<uint64_t> conflicts;
    for (const auto& [other, entry] : stored) {
      if (key.compare(0, other.size(), other) == 0) conflicts = {entry.line};
    }
    if (conflicts.empty()) {
      for (const auto& [other, entry] : stored) {
        if (other.compare(0, key.size(), key) == 0) conflicts.push_back(entry.line);
      }
    }
    if (conflicts.empty()) {
      stored[key] = Stored{result, line};
      return;
    }
    std::string place = "In line " + std::to_string(line) + ":";
    Error(place + " sequence would shadow or be shadowed by another one due to shared prefix.");
    for (size_t i = 0; i < conflicts.size() && i < 20; ++i) {
      Note(place + "   note: sequence declared in line " + std::to_string(conflicts[i]) + " shares prefix.");
    }
    if (conflicts.size() > 20) Note(place + "   note: " + std::to_string(conflicts.size() - 20) + " more sequences share prefix.");
  }

  void End() {
    if (dropped == 0) return;
    std::string count = std::to_string(dropped);
    for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3) count.insert(static_cast<size_t>(at), ",");
    errors.push_back("\xE2\x80\xA6 and " + count + (dropped == 1 ? " more error" : " more errors"));
  }
};

std::string Hex(char16_t unit) {
  char digits[8];
  snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(unit));
  return digits;
}

// A random file and what the reference makes of it. Keys come from few
// units, the highest one too, so that they begin one another often; lines
// with a lone semicolon or a missing colon are mistakes of other kinds.
std::string RandomFile(std::mt19937& random, int declarations, Reference& reference) {
  static const char16_t units[] = {u'a', u'b', u'c', 0xFFFF};
  auto below = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  std::string text = ":14;\n";
  uint64_t line = 2;
  for (int d = 0; d < declarations; ++d, ++line) {
    uint32_t kind = below(10);
    if (kind == 0) {
      text += ";\n";
      reference.Error("In line " + std::to_string(line) + ": unexpected token, expected declaration.");
      continue;
    }
    if (kind == 1) {
      text += "+ 61 62 ;\n";
      reference.Error("In line " + std::to_string(line) + ": expected a colon.");
      continue;
    }
    std::u16string key, result;
    std::string written = "+";
    for (uint32_t i = 0, length = 1 + below(4); i < length; ++i) {
      key += units[below(4)];
      written += " " + Hex(key.back());
    }
    written += " :";
    for (uint32_t i = 0, length = 1 + below(2); i < length; ++i) {
      result += static_cast<char16_t>(0x100 + below(0x300));
      written += " " + Hex(result.back());
    }
    text += written + ";\n";
    reference.Insert(key, result, line);
  }
  reference.End();
  return text;
}

Lines Split(const std::string& text, const std::string& end) {
  Lines lines;
  for (size_t start = 0; start < text.size();) {
    size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + end.size();
  }
  return lines;
}

// What the table holds for a sequence: its result, and the result's number.
struct Found {
  std::u16string result;
  uint64_t number;
};

// Every sequence the trie leads to, walked from the root as the matcher
// steps.
void Walk(const ComposeTable& table, const TrieEdge& edge, std::u16string& path, std::map<std::u16string, Found>& found) {
  if (edge.isLeaf) {
    ResultSpan span = ResultAt(table, edge.target);
    found[path] = Found{std::u16string(table.pool.start + span.offset, table.pool.start + span.offset + span.length),
                        static_cast<uint64_t>(edge.target)};
    return;
  }
  if (edge.target < 0) return;
  Continuations edges = ContinuationsOf(table, edge);
  for (uint64_t i = 0; i < edges.count; ++i) {
    if (i > 0) {
      EXPECT_LT(edges.first[i - 1].unit, edges.first[i].unit);
    }
    path += static_cast<char16_t>(edges.first[i].unit);
    Walk(table, edges.first[i], path, found);
    path.pop_back();
  }
}

class TableBuildTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
  }
};

TEST_F(TableBuildTest, RandomFilesGiveTheTableAndErrorsOfInsertingOneByOne) {
  std::mt19937 random(17);
  // Small lists conflict in every way; the long ones pass the error limit.
  const int sizes[] = {1, 2, 3, 5, 8, 13, 40, 200, 3000};
  for (int round = 0; round < 60; ++round) {
    int declarations = sizes[round % (sizeof sizes / sizeof sizes[0])];
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(declarations) + " declarations");
    Reference reference;
    std::string text = RandomFile(random, declarations, reference);
    ComposeTable table = {};
    ConfigParser parser = {};
    ASSERT_TRUE(LogOpen(u"build.log", 15));
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    ParseConfiguration(parser, start, start + text.size(), table);
    LogClose();
    Lines errors = Split(sim::Utf8(std::u16string(parser.errors.start, parser.errors.start + parser.errors.size)), "\r\n");
    EXPECT_EQ(errors, reference.errors);
    Lines logged = Split(ReadWholeFile(Path("build.log")), "\n");
    for (std::string& line : logged) line = line.substr(line.find("] ") + 2);
    EXPECT_EQ(logged, reference.errors);
    EXPECT_EQ(parser.ok, reference.errors.empty());
    std::map<std::u16string, Found> found;
    std::u16string path;
    Walk(table, table.root, path, found);
    EXPECT_EQ(found.size(), reference.stored.size());
    // Results are numbered as inserting would number them: the kept
    // declarations in the order of their lines. That is which declaration
    // each sequence keeps, as the table keeps no lines of its own.
    std::map<uint64_t, uint64_t> numberOfLine;
    for (const auto& entry : reference.stored) numberOfLine[entry.second.line] = 0;
    uint64_t next = 0;
    for (auto& entry : numberOfLine) entry.second = next++;
    for (const auto& [key, stored] : reference.stored) {
      auto at = found.find(key);
      ASSERT_NE(at, found.end());
      EXPECT_EQ(at->second.result, stored.result);
      EXPECT_EQ(at->second.number, numberOfLine[stored.line]) << "the sequence declared in line " << stored.line;
    }
    EXPECT_EQ(table.lines.size, 0u);
    EXPECT_EQ(table.results.size, reference.stored.size());
    ReleaseConfigParser(parser);
    ReleaseTable(table);
  }
}

// Nodes of many edges, the root among them, are stepped through their
// index of ASCII units, the others by search: each way finds exactly the
// edge the node holds for a unit, and nothing for a unit it lacks.
TEST_F(TableBuildTest, EveryStepFindsTheNodesOwnEdgeWithOrWithoutAnIndex) {
  std::string text = ":14;\n";
  for (char16_t first : {u'a', u'b'}) {
    for (char16_t second = 0x21; second <= 0x7E; second += first == u'a' ? 1 : 5) {
      text += "+ " + Hex(first) + " " + Hex(second) + " : 41;\n";
    }
    for (char16_t wide : {0xE9, 0x3B1, 0xFFFF}) text += "+ " + Hex(first) + " " + Hex(wide) + " : 42;\n";
  }
  for (char16_t single = 0x21; single <= 0x60; ++single) text += "+ " + Hex(single) + " : 43;\n";
  ComposeTable table = {};
  ConfigParser parser = {};
  const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
  ParseConfiguration(parser, start, start + text.size(), table);
  ASSERT_TRUE(parser.ok);
  CompactTable(table);
  PackTable(table);
  std::vector<const TrieEdge*> inner = {&table.root};
  int indexed = 0;
  for (size_t at = 0; at < inner.size(); ++at) {
    const TrieEdge& from = *inner[at];
    Continuations edges = ContinuationsOf(table, from);
    indexed += from.indexed ? 1 : 0;
    EXPECT_EQ(from.indexed, edges.count >= indexedEdges);
    for (uint32_t unit = 0; unit <= 0xFFFF; unit = unit < 0x400 ? unit + 1 : unit + 0x3FF) {
      const TrieEdge* expected = nullptr;
      for (uint64_t i = 0; i < edges.count; ++i) {
        if (edges.first[i].unit == unit) expected = &edges.first[i];
      }
      ASSERT_EQ(FollowEdge(table, from, static_cast<uint16_t>(unit)), expected) << "unit " << unit;
    }
    for (uint64_t i = 0; i < edges.count; ++i) {
      if (!edges.first[i].isLeaf) inner.push_back(&edges.first[i]);
    }
  }
  EXPECT_EQ(indexed, 2) << "the root and the node after a";
  ReleaseConfigParser(parser);
  ReleaseTable(table);
}

}  // namespace
