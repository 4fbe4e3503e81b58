#include "compose_import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velm-import-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ImportResult Import(const std::string& path, ImportOptions options = {}) {
    ImportResult result = ImportCompose(path, options);
    report = result.report;
    return result;
  }

  std::string dir;
  std::string report;
};

// Every kind of line the converter must tell apart, in one file, so that the
// counts and the order of the output are checked together.
TEST_F(ImportTest, ConvertsTypableSequencesAndAccountsForEveryOther) {
  std::string path = Write("Compose",
                           "# UTF-8 compose sequences\n"                                   // 1
                           "<dead_acute> <e>\t\t: \"é\"\teacute # starts with a dead key\n"  // 2 skipped
                           "<Multi_key> <dead_acute> <e> : \"é\"\n"                          // 3 skipped
                           "<Multi_key> <KP_Enter> <e> : \"x\"\n"                            // 4 skipped
                           "<Multi_key> <F1> <a> : \"y\"\n"                                  // 5 skipped
                           "<Multi_key> <KP_1> <2> : \"½\" # keypad digit types a 1\n"      // 6 kept
                           "<Multi_key> <a> <e>\t: \"æ\"\tae # LATIN SMALL LETTER AE\r\n"   // 7 kept
                           "<Multi_key> <a> <e> <e> : \"z\"\n"                               // 8 dropped
                           "<Multi_key> <a> : \"z\"\n"                                       // 9 dropped
                           "<Multi_key> <a> <e> : \"Æ\"\n"                                   // 10 dropped
                           "<Multi_key> <quotedbl> <quotedbl> : \"\\\"\" quotedbl\n"         // 11 kept
                           "<Multi_key> <s> <m> <i> : \"😀\" U1F600\n"                      // 12 kept
                           "<Multi_key> <b> <s> : \"\\\\\"\n"                                // 13 kept
                           "<Multi_key> <o> <c> : \"\\302\\251\"\n"                          // 14 kept
                           "<Multi_key> <o> <r> : \"\\xC2\\xae\"\n"                          // 15 kept
                           "<Multi_key> <b> <a> <d> : \"\\251\"\n"                           // 16 skipped
                           "<Multi_key> <t> <b> : \"\\011\"\n"                               // 17 kept
                           "<Multi_key> <quotedbl> <apostrophe> <greater> : \"'\\\">\"\n"    // 18 kept
                           "<Multi_key> <colon> <minus> : division\n"                        // 19 kept
                           "Shift <Multi_key> <x> <x> : \"×\"\n"                             // 20 skipped
                           "<Multi_key> <nosuchkey> <a> : \"q\"\n"                           // 21 skipped
                           "<Multi_key> <apostrophe> <e> \"é\"\n"                            // 22 skipped
                           "<Multi_key> <less> <greater> : \"⋄\" # no final line break");   // 23 kept
  ImportResult result = Import(path);

  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.counts.kept, 11u);
  EXPECT_EQ(result.counts.skipped, 8u);
  EXPECT_EQ(result.counts.dropped, 3u);
  EXPECT_EQ(result.velmrc,
            "# Converted by velm-import from " + path + ": 11 kept, 8 skipped, 3 dropped.\n"
            ":5D;\n"
            "+ \"12\" : \"½\";  # keypad digit types a 1\n"
            "+ \"ae\" : \"æ\";  # LATIN SMALL LETTER AE\n"
            "+ '\"\"' : '\"';\n"
            "+ \"smi\" : \"😀\";\n"
            "+ \"bs\" : \"\\\";\n"
            "+ \"oc\" : \"©\";\n"
            "+ \"or\" : \"®\";\n"
            "+ \"tb\" : 9;\n"
            "+ 22 \"'>\" : \"'\" 22 \">\";\n"
            "+ \":-\" : \"÷\";\n"
            "+ \"<>\" : \"⋄\";  # no final line break\n");
  EXPECT_EQ(report,
            path + ":8: dropped: shares a prefix with " + path + ":7\n" +
            path + ":9: dropped: shares a prefix with " + path + ":7\n" +
            path + ":10: dropped: same sequence as " + path + ":7\n" +
            path + ":16: skipped: the result is not valid UTF-8\n" +
            path + ":21: skipped: unknown keysym <nosuchkey>\n" +
            path + ":22: skipped: unexpected character '\"' on the left side\n");
}

// Without comments only the Compose lines' comments go: the header, the
// declarations, the counts and the reports stay exactly as they are.
TEST_F(ImportTest, NoCommentsLeavesOutOnlyTheLinesComments) {
  std::string extra = Write("extra", "<Multi_key> <i> <n> : \"∈\" # ELEMENT OF\n");
  std::string path = Write("Compose",
                           "# the file's own comment line\n"
                           "<Multi_key> <a> <e>\t: \"æ\"\tae # LATIN SMALL LETTER AE\n"
                           "include \"%S/extra\" # the shared part\n"
                           "<Multi_key> <a> <e> <e> : \"z\" # dropped\n"
                           "<Multi_key> <h> <a> : \"#\" # a result that is a hash\n"
                           "<Multi_key> <o> <c> : \"©\"\n"
                           "<Multi_key> <nosuchkey> <a> : \"q\" # unknown\n"
                           "<Multi_key> <less> <greater> : \"⋄\" # no final line break");
  ImportOptions options;
  options.systemDir = dir;
  ImportResult with = Import(path, options);
  std::string reportWith = report;
  options.comments = false;
  ImportResult without = Import(path, options);

  ASSERT_TRUE(with.ok);
  ASSERT_TRUE(without.ok);
  EXPECT_EQ(with.velmrc,
            "# Converted by velm-import from " + path + ": 5 kept, 1 skipped, 1 dropped.\n"
            ":5D;\n"
            "+ \"ae\" : \"æ\";  # LATIN SMALL LETTER AE\n"
            "+ \"in\" : \"∈\";  # ELEMENT OF\n"
            "+ \"ha\" : \"#\";  # a result that is a hash\n"
            "+ \"oc\" : \"©\";\n"
            "+ \"<>\" : \"⋄\";  # no final line break\n");
  EXPECT_EQ(without.velmrc,
            "# Converted by velm-import from " + path + ": 5 kept, 1 skipped, 1 dropped.\n"
            ":5D;\n"
            "+ \"ae\" : \"æ\";\n"
            "+ \"in\" : \"∈\";\n"
            "+ \"ha\" : \"#\";\n"
            "+ \"oc\" : \"©\";\n"
            "+ \"<>\" : \"⋄\";\n");
  EXPECT_EQ(without.counts.kept, with.counts.kept);
  EXPECT_EQ(without.counts.skipped, with.counts.skipped);
  EXPECT_EQ(without.counts.dropped, with.counts.dropped);
  EXPECT_EQ(report, reportWith);
}

// Included sequences take part in "first one wins" at the place of the
// include, and reports name the file they come from.
TEST_F(ImportTest, FollowsIncludesInPlace) {
  std::string extra = Write("extra",
                            "<Multi_key> <i> <n> : \"∈\"\n"
                            "<Multi_key> <a> <e> : \"q\"\n");
  std::string path = Write("Compose",
                           "<Multi_key> <a> <e> : \"æ\"\n"
                           "include \"%S/extra\" # the shared part\n"
                           "<Multi_key> <i> <n> <v> : \"x\"\n");
  ImportOptions options;
  options.systemDir = dir;
  options.composeKey = 0x14;
  ImportResult result = Import(path, options);

  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.counts.kept, 2u);
  EXPECT_EQ(result.counts.skipped, 0u);
  EXPECT_EQ(result.counts.dropped, 2u);
  EXPECT_EQ(result.velmrc,
            "# Converted by velm-import from " + path + ": 2 kept, 0 skipped, 2 dropped.\n"
            ":14;\n"
            "+ \"ae\" : \"æ\";\n"
            "+ \"in\" : \"∈\";\n");
  EXPECT_EQ(report, extra + ":2: dropped: same sequence as " + path + ":1\n" + path +
                        ":3: dropped: shares a prefix with " + extra + ":1\n");
}

// A prefix of several kept sequences is reported against the one kept first,
// not the one that sorts first; a keypad key repeating a sequence with the
// same result is told apart from a real loss.
TEST_F(ImportTest, NamesTheEarliestConflictAndWhetherItLosesAResult) {
  std::string path = Write("Compose",
                           "<Multi_key> <a> <z> : \"1\"\n"
                           "<Multi_key> <a> <b> : \"2\"\n"
                           "<Multi_key> <a> : \"3\"\n"
                           "<Multi_key> <plus> <b> : \"4\"\n"
                           "<Multi_key> <KP_Add> <b> : \"4\"\n");
  ImportResult result = Import(path);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.counts.kept, 3u);
  EXPECT_EQ(result.counts.dropped, 2u);
  EXPECT_EQ(report, path + ":3: dropped: shares a prefix with " + path + ":1\n" + path +
                        ":5: dropped: same sequence and result as " + path + ":4\n");
}

// Files saved on Windows: a byte-order mark before the first line and CR LF
// line ends, in the file and in the one it includes, change nothing: the
// same sequences, the same reports, the same line numbers.
TEST_F(ImportTest, ReadsByteOrderMarksAndCrLfLineEndsLikePlainFiles) {
  const std::string extra = "<Multi_key> <i> <n> : \"∈\" # ELEMENT OF\n<Multi_key> <a> : \"q\"\n";
  const std::string main = "<Multi_key> <a> <e> : \"æ\" # first line\n"
                           "include \"%S/extra\"\n"
                           "<Multi_key> <nosuchkey> : \"x\"\n"
                           "<Multi_key> <o> <c> : \"©\"\n";
  auto saved = [](const std::string& text, bool bom, bool crlf) {
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    for (char c : text) out += c == '\n' && crlf ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  ImportOptions options;
  options.systemDir = dir;
  Write("extra", extra);
  std::string path = Write("Compose", main);
  ImportResult plain = Import(path, options);
  std::string plainReport = report;
  ASSERT_TRUE(plain.ok);
  ASSERT_EQ(plain.counts.kept, 3u);
  ASSERT_EQ(plainReport, dir + "/extra:2: dropped: shares a prefix with " + path + ":1\n" + path +
                             ":3: skipped: unknown keysym <nosuchkey>\n");

  struct Case {
    bool bom;
    bool crlf;
  } cases[] = {{true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    Write("extra", saved(extra, c.bom, c.crlf));
    Write("Compose", saved(main, c.bom, c.crlf));
    ImportResult result = Import(path, options);
    EXPECT_TRUE(result.ok) << c.bom << c.crlf;
    EXPECT_EQ(result.velmrc, plain.velmrc) << "byte-order mark " << c.bom << ", CR LF " << c.crlf;
    EXPECT_EQ(report, plainReport) << "byte-order mark " << c.bom << ", CR LF " << c.crlf;
  }
}

// A file that cannot be read, directly or through an include, or an include
// that never ends, is a failure: a partial conversion must not pass as done.
TEST_F(ImportTest, FailsOnFilesItCannotRead) {
  struct Case {
    const char* text;
    const char* reportPart;
  } cases[] = {
      {"include \"/nonexistent/velm/Compose\"\n", "/nonexistent/velm/Compose: cannot read the file\n"},
      {"include \"%Z\"\n", ":1: unknown substitution %Z\n"},
      {"include \"%S/Compose\"\n", ":1: includes nested too deeply\n"},
  };
  for (const Case& c : cases) {
    std::string path = Write("Compose", c.text);
    ImportOptions options;
    options.systemDir = dir;
    ImportResult result = Import(path, options);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_NE(report.find(c.reportPart), std::string::npos) << report;
  }
  EXPECT_FALSE(Import(dir + "/missing").ok);
}

}  // namespace
