// Configuration files that include others: where an included name is looked
// up, which of two conflicting sequences stays, the errors of a tree of
// files with their file and line, cycles, missing files and depth, and that
// a configuration without the declaration loads exactly as it always did.
#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/include.h"
#include "config/lexer.h"
#include "config/parser.h"
#include "log/log.h"
#include "shell/sequence_rows.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

Lines ErrorLines(const UnitList& list) {
  std::string text = sim::Utf8(std::u16string(list.start, list.start + list.size));
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The log's lines that start with this tag.
Lines Tagged(const std::string& log, const std::string& tag) {
  Lines tagged;
  for (const std::string& line : LinesOf(log)) {
    if (line.compare(0, tag.size(), tag) == 0) tagged.push_back(line.substr(tag.size()));
  }
  return tagged;
}

class IncludeTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    sim::moduleFileName = sim::Utf16(Path("program/velm.exe"));
    mkdir(Path("program").c_str(), 0755);
  }
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ReleaseConfigText(text);
    ProgramTest::TearDown();
  }

  // Writes the files (folders made as needed), reads `top` the way the
  // loader does and parses it with its name; returns the log.
  std::string Load(const Files& files, const std::string& top = "velmrc") {
    for (const auto& [name, bytes] : files) {
      for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        mkdir(Path(name.substr(0, slash)).c_str(), 0755);
      }
      WriteWholeFile(Path(name), bytes);
    }
    EXPECT_TRUE(LogOpen(u"load.log", 15));
    topName = sim::Utf16(top);
    EXPECT_TRUE(ReadConfigFile(topName.c_str(), text));
    ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table, topName.c_str());
    LogClose();
    return ReadWholeFile(Path("load.log"));
  }

  Lines Errors() const { return ErrorLines(parser.errors); }

  std::string Source(uint32_t number) const {
    const uint16_t* name = SourceName(table, number);
    return name == nullptr ? "<none>" : sim::Utf8(reinterpret_cast<const char16_t*>(name));
  }

  // The file that declared the result the sequence leads to.
  std::string OriginOf(const std::u16string& sequence) const {
    const TrieEdge* edge = &table.root;
    for (char16_t unit : sequence) {
      edge = FollowEdge(table, *edge, unit);
      if (edge == nullptr) return "<none>";
    }
    if (!edge->isLeaf || static_cast<uint64_t>(edge->target) >= table.origins.size) return "<none>";
    return Source(table.origins.start[edge->target]);
  }

  ConfigParser parser{};
  ComposeTable table;
  ConfigText text{};
  std::u16string topName;
};

const char* const base = ":5D;\n+ \"ee\" : \"\xC9\x99\";\n+ \"ab\" : \"x\";\n+ \"ex\" : \"y\";\n";

// The including file's sequence stays and the one it replaces is named in
// the log, whether it is equal to it, longer or shorter, and wherever the
// include stands in the file.
TEST_F(IncludeTest, TheIncludingFilesSequenceOverridesTheIncludedOnes) {
  struct Case {
    const char* what;
    std::string top;
    std::vector<std::pair<std::u16string, std::u16string>> typed;
    Lines info;
  } cases[] = {
      {"the same keys",
       "include \"base.velmrc\";\n+ \"ee\" : \"\xC3\xAB\";\n",
       {{u"ee", u"\u00EB"}, {u"ab", u"x"}, {u"ex", u"y"}},
       {"In velmrc, line 2: the sequence replaces the one of base.velmrc, line 2."}},
      {"a longer sequence",
       "include \"base.velmrc\";\n+ \"eex\" : \"L\";\n",
       {{u"eex", u"L"}, {u"ee", u"<none>"}, {u"ex", u"y"}},
       {"In velmrc, line 2: the sequence replaces the one of base.velmrc, line 2."}},
      {"a shorter sequence",
       "include \"base.velmrc\";\n+ \"e\" : \"S\";\n",
       {{u"e", u"S"}, {u"ee", u"<none>"}, {u"ex", u"<none>"}, {u"ab", u"x"}},
       {"In velmrc, line 2: the sequence replaces the one of base.velmrc, line 2.",
        "In velmrc, line 2: the sequence replaces the one of base.velmrc, line 4."}},
      {"declared before the include",
       "+ \"ee\" : \"\xC3\xAB\";\ninclude \"base.velmrc\";\n",
       {{u"ee", u"\u00EB"}, {u"ab", u"x"}},
       {"In base.velmrc, line 2: the sequence gives way to the one of velmrc, line 1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    table = ComposeTable{};
    std::string log = Load({{"base.velmrc", base}, {"velmrc", c.top}});
    EXPECT_TRUE(parser.ok);
    EXPECT_EQ(Errors(), Lines{});
    EXPECT_EQ(table.composeKey, 0x5Du) << "the included file's compose key";
    for (const auto& [keys, result] : c.typed) EXPECT_EQ(Lookup(table, keys), result) << sim::Utf8(keys);
    Lines info;
    for (const std::string& line : Tagged(log, "[INFO] ")) {
      if (line.find("the sequence") != std::string::npos) info.push_back(line);
    }
    EXPECT_EQ(info, c.info);
  }
}

// Errors name their file and line; a conflict within one file, or between
// two files neither of which includes the other, stays an error.
TEST_F(IncludeTest, ErrorsNameTheirFileAndConflictsWithinAFileStayErrors) {
  Load({{"velmrc", ":5D;\ninclude \"a.velmrc\";\ninclude \"b.velmrc\";\n+ \"zz\" : \"1\";\n+ \"zz\" : \"2\";\n"},
        {"a.velmrc", "+ \"q\" : \"1\";\n; \n+ \"w\" : \"1\";\n+ \"w\" : \"2\";\n"},
        {"b.velmrc", "+ \"q\" : \"2\";\n"}});
  EXPECT_FALSE(parser.ok);
  EXPECT_EQ(Errors(), (Lines{
                          "In a.velmrc, line 2: unexpected token, expected declaration.",
                          "In a.velmrc, line 4: sequence would shadow or be shadowed by another one due to shared "
                          "prefix.",
                          "In a.velmrc, line 4:   note: sequence declared in a.velmrc, line 3 shares prefix.",
                          "In b.velmrc, line 1: sequence would shadow or be shadowed by another one due to shared "
                          "prefix.",
                          "In b.velmrc, line 1:   note: sequence declared in a.velmrc, line 1 shares prefix.",
                          "In velmrc, line 5: sequence would shadow or be shadowed by another one due to shared "
                          "prefix.",
                          "In velmrc, line 5:   note: sequence declared in velmrc, line 4 shares prefix.",
                      }));
}

// The word include anywhere makes the text a tree's, even where it only
// breaks a declaration: every error of the file, also those before the
// word, names the file, and each is reported and logged once.
TEST_F(IncludeTest, TheWordAnywhereMakesEveryErrorNameItsFileOnce) {
  std::string log = Load({{"velmrc", ":5D;\n; \n+ \"a\" : \"1\";\n+ \"a\" : \"2\";\n+ include \"x\" : \"y\";\n"
                                     "+ \"b\" : \"3\";\n"}});
  const Lines expected = {
      "In velmrc, line 2: unexpected token, expected declaration.",
      "In velmrc, line 4: sequence would shadow or be shadowed by another one due to shared prefix.",
      "In velmrc, line 4:   note: sequence declared in velmrc, line 3 shares prefix.",
      "In velmrc, line 5: expected a string or a character code.",
  };
  EXPECT_EQ(Errors(), expected);
  EXPECT_EQ(Tagged(log, "[ERROR] "), expected);
  EXPECT_EQ(Lookup(table, u"a"), u"1");
  EXPECT_EQ(Lookup(table, u"b"), u"3");
  EXPECT_EQ(Source(0), "velmrc");
}

// Within a tree of files too, a conflict names twenty declarations at most
// and counts the rest.
TEST_F(IncludeTest, NotesPerConflictStopAtTwentyInATreeToo) {
  std::string longer;
  for (int i = 0; i < 22; ++i) longer += "+ \"a" + std::string(1, static_cast<char>('A' + i)) + "\" : \"x\";\n";
  Load({{"velmrc", ":5D;\ninclude \"a.velmrc\";\n"}, {"a.velmrc", longer + "+ \"a\" : \"y\";\n"}});
  Lines expected{"In a.velmrc, line 23: sequence would shadow or be shadowed by another one due to shared prefix."};
  for (int i = 1; i <= 20; ++i) {
    expected.push_back("In a.velmrc, line 23:   note: sequence declared in a.velmrc, line " + std::to_string(i) +
                       " shares prefix.");
  }
  expected.push_back("In a.velmrc, line 23:   note: 2 more sequences share prefix.");
  EXPECT_EQ(Errors(), expected);
}

// A cycle, a missing file, a file not in UTF-8 and nesting past eight levels
// are errors on the line of the include that would go on; everything else still loads.
TEST_F(IncludeTest, CycleMissingFileAndDepthAreErrorsOnTheirLine) {
  struct Case {
    const char* what;
    Files files;
    Lines errors;
  } cases[] = {
      {"a file that includes itself",
       {{"velmrc", ":5D;\ninclude \"velmrc\";\n"}},
       {"In velmrc, line 2: include cycle: \"velmrc\" is being read already."}},
      {"a cycle of two",
       {{"velmrc", ":5D;\ninclude \"a.velmrc\";\n"}, {"a.velmrc", "\n\ninclude \"velmrc\";\n+ 'a' : 'b';\n"}},
       {"In a.velmrc, line 3: include cycle: \"velmrc\" is being read already."}},
      {"a missing file",
       {{"velmrc", ":5D;\n+ 'a' : 'b';\ninclude \"nowhere.velmrc\";\n"}},
       {"In velmrc, line 3: cannot read the included file \"nowhere.velmrc\"."}},
      {"an included file in UTF-16, and one in a code page",
       {{"velmrc", ":5D;\ninclude \"wide.velmrc\";\ninclude \"latin.velmrc\";\n"},
        {"wide.velmrc", std::string("\xFF\xFE+\0 \0", 6)},
        {"latin.velmrc", "+ 'e' : '\xE9';\n"}},
       {"In velmrc, line 2: the included file \"wide.velmrc\" is saved as UTF-16; save it as UTF-8.",
        "In velmrc, line 3: the included file \"latin.velmrc\" is not saved as UTF-8; save it as UTF-8."}},
      {"no file name",
       {{"velmrc", ":5D;\ninclude 41;\ninclude \"\";\n+ 'a' : 'b';\n"}},
       {"In velmrc, line 2: expected a file name in quotes.", "In velmrc, line 3: expected a file name in quotes."}},
      {"a NUL in the name, which would cut it short, and a line break",
       {{"velmrc", std::string(":5D;\ninclude \"a.velmrc\0x\";\ninclude \"a\r\n.velmrc\";\n", 49)},
        {"a.velmrc", "+ 'a' : 'b';\n"}},
       {"In velmrc, line 2: a file name cannot hold a control character.",
        "In velmrc, line 4: a file name cannot hold a control character."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    table = ComposeTable{};
    ReleaseConfigText(text);
    Load(c.files);
    EXPECT_FALSE(parser.ok);
    EXPECT_EQ(Errors(), c.errors);
  }
}

TEST_F(IncludeTest, EightLevelsBelowTheConfigurationLoadAndANinthIsAnError) {
  Files files = {{"velmrc", ":5D;\ninclude \"l1.velmrc\";\n"}};
  for (int level = 1; level <= 9; ++level) {
    std::string next = "l" + std::to_string(level + 1) + ".velmrc";
    files.push_back({"l" + std::to_string(level) + ".velmrc",
                     "+ 'k" + std::to_string(level) + "' : 'v';\ninclude \"" + next + "\";\n"});
  }
  files.push_back({"l10.velmrc", "+ 'deep' : 'v';\n"});
  Load(files);
  EXPECT_EQ(Errors(), Lines{"In l8.velmrc, line 2: includes nested more than 8 levels deep: \"l9.velmrc\"."});
  EXPECT_EQ(Lookup(table, u"k8"), u"v");
  EXPECT_EQ(Lookup(table, u"k9"), u"<none>");
}

// A relative name is looked up beside the including file first, then beside
// the program; a name that leads to a file read already is not read again.
TEST_F(IncludeTest, NamesAreLookedUpBesideTheIncludingFileThenBesideTheProgram) {
  std::string log = Load({{"conf/velmrc", ":5D;\ninclude \"mine.velmrc\";\ninclude \"shipped.velmrc\";\n"},
                          {"conf/mine.velmrc", "+ 'm' : '1';\n"},
                          {"mine.velmrc", "+ 'n' : '1';\n"},
                          {"program/shipped.velmrc", "+ 's' : '1';\ninclude \"../conf/mine.velmrc\";\n"}},
                         "conf/velmrc");
  EXPECT_TRUE(parser.ok) << sim::Utf8(std::u16string(parser.errors.start, parser.errors.start + parser.errors.size));
  EXPECT_EQ(Lookup(table, u"m"), u"1");
  EXPECT_EQ(Lookup(table, u"n"), u"<none>") << "not the current directory's";
  EXPECT_EQ(Lookup(table, u"s"), u"1");
  std::string program = Path("program/shipped.velmrc");
  std::string again = Path("program/../conf/mine.velmrc");
  EXPECT_EQ(Tagged(log, "[INFO] Trying to load: "),
            (Lines{"conf/velmrc", "conf/mine.velmrc", "conf/shipped.velmrc", program, again}));
  EXPECT_EQ(Tagged(log, "[INFO] Read already: "), Lines{again});
  // Every file read, in order, for the Sequences window and for whoever
  // watches the files; and which file each sequence came from.
  EXPECT_EQ(SourceCount(table), 3u);
  EXPECT_EQ(Source(0), "conf/velmrc");
  EXPECT_EQ(Source(1), "conf/mine.velmrc");
  EXPECT_EQ(Source(2), program);
  EXPECT_EQ(OriginOf(u"m"), "conf/mine.velmrc");
  EXPECT_EQ(OriginOf(u"s"), program);
}

// Bad days: without the program's name the sets beside it cannot be found,
// which is an error like any missing file; a file whose identity cannot be
// asked cannot be told from another, so a cycle through it ends at the
// depth limit instead.
TEST_F(IncludeTest, FailingCallsEndInErrorsWithTheirLine) {
  Files files = {{"velmrc", ":5D;\ninclude \"shipped.velmrc\";\n"}, {"program/shipped.velmrc", "+ 's' : '1';\n"}};
  sim::FailAlways(sim::Fn::GetModuleFileNameW);
  Load(files);
  EXPECT_EQ(Errors(), Lines{"In velmrc, line 2: cannot read the included file \"shipped.velmrc\"."});

  sim::Reset();
  privateHeap = sim::PrivateHeapHandle();
  ReleaseConfigParser(parser);
  ReleaseTable(table);
  table = ComposeTable{};
  ReleaseConfigText(text);
  // A program name that does not fit the longest path is no folder to look in.
  sim::moduleFileName = sim::Utf16(Path("program/") + std::string(40000, 'x'));
  Load(files);
  EXPECT_EQ(Errors(), Lines{"In velmrc, line 2: cannot read the included file \"shipped.velmrc\"."});

  sim::Reset();
  privateHeap = sim::PrivateHeapHandle();
  ReleaseConfigParser(parser);
  ReleaseTable(table);
  table = ComposeTable{};
  ReleaseConfigText(text);
  sim::FailAlways(sim::StartupFn::GetFileInformationByHandle);
  Load({{"velmrc", ":5D;\ninclude \"velmrc\";\n+ 'a' : 'b';\n"}});
  EXPECT_EQ(Errors(), Lines{"In velmrc, line 2: includes nested more than 8 levels deep: \"velmrc\"."});
}

// The Sequences window's rows name the file each sequence comes from,
// without its folder.
TEST_F(IncludeTest, TheSequencesRowsNameTheFileOfEachSequence) {
  Load({{"conf/velmrc", ":5D;\ninclude \"set.velmrc\";\n+ 'm' : 'x';\n"}, {"conf/set.velmrc", "+ 's' : 'y';\n"}},
       "conf/velmrc");
  ASSERT_TRUE(parser.ok);
  CompactTable(table);
  SequenceRows rows{};
  BuildSequenceRows(table, rows);
  ASSERT_EQ(rows.count, 2u);
  EXPECT_EQ(sim::Utf8(reinterpret_cast<const char16_t*>(ShownRowText(rows, 0))), "m\tx\tvelmrc\tU+0078");
  EXPECT_EQ(sim::Utf8(reinterpret_cast<const char16_t*>(ShownRowText(rows, 1))), "s\ty\tset.velmrc\tU+0079");
  ReleaseSequenceRows(rows);
}

// Without the declaration the parse is the one it always was: the same
// table, errors and log, and nothing of a tree (no sources, no origins). The
// word inside a string or a comment, or run on into a letter, is no
// declaration.
TEST_F(IncludeTest, AConfigurationWithoutIncludeLoadsAsBefore) {
  const std::string texts[] = {
      ":5D;\n+ 'ab' : 'x';\n+ 'ab' : 'y';\n+ \"include\" : 'z'; # include \"x\";\n",
      ":5D; includes \"x\";\n+ 'q' : 'r';\n",
      ":5D; ; + : ;\n+ 'a' D800 : 'b'\n",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    table = ComposeTable{};
    ReleaseConfigText(text);
    std::string named = Load({{"velmrc", t}});
    Lines namedErrors = Errors();
    std::u16string found = Lookup(table, u"ab");
    uint64_t results = table.results.size, pool = table.pool.size, nodes = table.nodes.size;
    EXPECT_EQ(table.sources.size, 0u);
    EXPECT_EQ(table.origins.size, 0u);
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    table = ComposeTable{};
    EXPECT_TRUE(LogOpen(u"plain.log", 15));
    std::string bytes = t;
    const uint8_t* start = reinterpret_cast<const uint8_t*>(bytes.data());
    ParseConfiguration(parser, start, start + bytes.size(), table);
    LogClose();
    EXPECT_EQ(ReadWholeFile(Path("plain.log")), Tagged(named, "[INFO] Trying").empty() ? named : [&] {
      std::string rest;
      for (const std::string& line : LinesOf(named)) {
        if (line.rfind("[INFO] Trying to load: ", 0) != 0) rest += line + "\n";
      }
      return rest;
    }());
    EXPECT_EQ(Errors(), namedErrors);
    EXPECT_EQ(Lookup(table, u"ab"), found);
    EXPECT_EQ(table.results.size, results);
    EXPECT_EQ(table.pool.size, pool);
    EXPECT_EQ(table.nodes.size, nodes);
  }
}

TEST_F(IncludeTest, TheLexerKnowsTheWordOnlyAsAWholeWord) {
  struct Case {
    std::string text;
    std::vector<TokenKind> kinds;
  } cases[] = {
      {"include\"a\";", {TokenKind::Include, TokenKind::String, TokenKind::Semicolon}},
      {"include", {TokenKind::Include}},
      // i n c l u de s: as before the word existed
      {"includes", {TokenKind::Invalid, TokenKind::Invalid, TokenKind::Number, TokenKind::Invalid,
                    TokenKind::Invalid, TokenKind::Number, TokenKind::Invalid}},
      {"inc", {TokenKind::Invalid, TokenKind::Invalid, TokenKind::Number}},
      {"include_", {TokenKind::Invalid, TokenKind::Invalid, TokenKind::Number, TokenKind::Invalid,
                    TokenKind::Invalid, TokenKind::Number, TokenKind::Invalid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = c.text;
    const uint8_t* start = reinterpret_cast<const uint8_t*>(bytes.data());
    Lexer lexer = StartLexer(start, start + bytes.size());
    std::vector<TokenKind> kinds;
    Token token;
    for (NextToken(lexer, token); token.kind != TokenKind::End; NextToken(lexer, token)) kinds.push_back(token.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

// The checker reads the whole tree, as start-up does: the file "VELMRC"
// names, and what it includes beside it.
TEST_F(IncludeTest, OnlyReadConfigChecksTheWholeTree) {
  mkdir(Path("conf").c_str(), 0755);
  WriteWholeFile(Path("conf/x.velmrc"), ":5D;\ninclude \"y.velmrc\";\n");
  WriteWholeFile(Path("conf/y.velmrc"), "+ 'a' : 'b';\n");
  setenv("VELMRC", Path("conf/x.velmrc").c_str(), 1);
  EXPECT_EQ(Run({"velm", "--only-read-config", "velm.log"}), 0);
  WriteWholeFile(Path("conf/y.velmrc"), "+ 'a' : 'b'\n");
  sim::Reset();
  ResetProgramGlobals();
  sim::boxAnswers = {IDNO};
  EXPECT_EQ(Run({"velm", "--only-read-config", "velm.log"}), 2);
  unsetenv("VELMRC");
  std::string expected = "In " + Path("conf/y.velmrc") + ", line 2: expected a semicolon.";
  EXPECT_NE(Log().find("[ERROR] " + expected), std::string::npos) << Log();
}

}  // namespace
