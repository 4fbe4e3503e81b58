#include "compose_import.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "system.h"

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
                           "<Multi_key> <a> <e>\t: \"æ\"\tae # LATIN SMALL LETTER AE\r\n"   // 7 replaced
                           "<Multi_key> <a> <e> <e> : \"z\"\n"                               // 8 kept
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
                           "Shift <Multi_key> <x> <x> : \"×\"\n"                             // 20 kept
                           "<Multi_key> <nosuchkey> <a> : \"q\"\n"                           // 21 skipped
                           "<Multi_key> <apostrophe> <e> \"é\"\n"                            // 22 skipped
                           "<Multi_key> <less> <greater> : \"⋄\" # no final line break");   // 23 kept
  ImportResult result = Import(path);

  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.counts.kept, 12u);
  EXPECT_EQ(result.counts.skipped, 7u);
  EXPECT_EQ(result.counts.dropped, 2u);
  EXPECT_EQ(result.counts.replaced, 1u);
  EXPECT_EQ(result.velmrc,
            "# Converted by velm-import from " + path + ": 12 kept, 7 skipped, 2 dropped, 1 replaced.\n"
            ":5D;\n"
            "+ \"12\" : \"½\";  # keypad digit types a 1\n"
            "+ \"aee\" : \"z\";\n"
            "+ '\"\"' : '\"';\n"
            "+ \"smi\" : \"😀\";\n"
            "+ \"bs\" : \"\\\";\n"
            "+ \"oc\" : \"©\";\n"
            "+ \"or\" : \"®\";\n"
            "+ \"tb\" : 9;\n"
            "+ 22 \"'>\" : \"'\" 22 \">\";\n"
            "+ \":-\" : \"÷\";\n"
            "+ \"xx\" : \"×\";\n"
            "+ \"<>\" : \"⋄\";  # no final line break\n");
  EXPECT_EQ(report,
            path + ":2: skipped: begins with <dead_acute>, not <Multi_key>\n" +
            path + ":3: skipped: <dead_acute> types no character\n" +
            path + ":4: skipped: <KP_Enter> types no character\n" +
            path + ":5: skipped: <F1> types no character\n" +
            path + ":8: replaces " + path + ":7: the beginning of this sequence\n" +
            path + ":9: dropped: the beginning of " + path + ":8\n" +
            path + ":10: dropped: the beginning of " + path + ":8\n" +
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
                           "<Multi_key> <a> : \"z\" # dropped\n"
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
            "# Converted by velm-import from " + path + ": 5 kept, 1 skipped, 1 dropped, 0 replaced.\n"
            ":5D;\n"
            "+ \"ae\" : \"æ\";  # LATIN SMALL LETTER AE\n"
            "+ \"in\" : \"∈\";  # ELEMENT OF\n"
            "+ \"ha\" : \"#\";  # a result that is a hash\n"
            "+ \"oc\" : \"©\";\n"
            "+ \"<>\" : \"⋄\";  # no final line break\n");
  EXPECT_EQ(without.velmrc,
            "# Converted by velm-import from " + path + ": 5 kept, 1 skipped, 1 dropped, 0 replaced.\n"
            ":5D;\n"
            "+ \"ae\" : \"æ\";\n"
            "+ \"in\" : \"∈\";\n"
            "+ \"ha\" : \"#\";\n"
            "+ \"oc\" : \"©\";\n"
            "+ \"<>\" : \"⋄\";\n");
  EXPECT_EQ(without.counts.kept, with.counts.kept);
  EXPECT_EQ(without.counts.skipped, with.counts.skipped);
  EXPECT_EQ(without.counts.dropped, with.counts.dropped);
  EXPECT_EQ(without.counts.replaced, with.counts.replaced);
  EXPECT_EQ(report, reportWith);
}

// Included sequences take part in "the last one wins" at the place of the
// include, both ways, and reports name the file they come from.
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
  EXPECT_EQ(result.counts.dropped, 0u);
  EXPECT_EQ(result.counts.replaced, 2u);
  EXPECT_EQ(result.velmrc,
            "# Converted by velm-import from " + path + ": 2 kept, 0 skipped, 0 dropped, 2 replaced.\n"
            ":14;\n"
            "+ \"ae\" : \"q\";\n"
            "+ \"inv\" : \"x\";\n");
  EXPECT_EQ(report, extra + ":2: replaces " + path + ":1: same sequence\n" + path + ":3: replaces " + extra +
                        ":1: the beginning of this sequence\n");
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
  EXPECT_EQ(report, path + ":3: dropped: the beginning of " + path + ":1\n" + path +
                        ":5: dropped: same sequence and result as " + path + ":4\n");
}

// Files saved on Windows or an old Mac: a byte-order mark before the first
// line, CR LF or CR line ends, in the file and in the one it includes,
// change nothing: the same sequences, the same reports, the same line
// numbers.
TEST_F(ImportTest, ReadsByteOrderMarksAndCrLfLineEndsLikePlainFiles) {
  const std::string extra = "<Multi_key> <i> <n> : \"∈\" # ELEMENT OF\n<Multi_key> <a> : \"q\"\n";
  const std::string main = "<Multi_key> <a> <e> : \"æ\" # first line\n"
                           "include \"%S/extra\"\n"
                           "<Multi_key> <nosuchkey> : \"x\"\n"
                           "<Multi_key> <o> <c> : \"©\"\n";
  auto saved = [](const std::string& text, bool bom, const char* end) {
    std::string out = bom ? "\xEF\xBB\xBF" : "";
    for (char c : text) out += c == '\n' ? std::string(end) : std::string(1, c);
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
  ASSERT_EQ(plainReport, dir + "/extra:2: dropped: the beginning of " + path + ":1\n" + path +
                             ":3: skipped: unknown keysym <nosuchkey>\n");

  struct Case {
    bool bom;
    const char* end;
  } cases[] = {{true, "\n"}, {false, "\r\n"}, {true, "\r\n"}, {false, "\r"}, {true, "\r"}};
  for (const Case& c : cases) {
    Write("extra", saved(extra, c.bom, c.end));
    Write("Compose", saved(main, c.bom, c.end));
    ImportResult result = Import(path, options);
    std::string what = std::string("byte-order mark ") + (c.bom ? "yes" : "no") + ", line end " +
                       (c.end[0] == '\n' ? "LF" : c.end[1] ? "CR LF" : "CR");
    EXPECT_TRUE(result.ok) << what;
    EXPECT_EQ(result.velmrc, plain.velmrc) << what;
    EXPECT_EQ(report, plainReport) << what;
  }
}

// A file that cannot be read, directly or through an include, or an include
// that never ends, is a failure: a partial conversion must not pass as done.
TEST_F(ImportTest, FailsOnFilesItCannotRead) {
  struct Case {
    const char* text;
    const char* reportPart;
  } cases[] = {
      {"include \"/nonexistent/velm/Compose\"\n", ":1: cannot include /nonexistent/velm/Compose: cannot open it\n"},
      {"include \"%Z\"\n", ":1: unknown substitution %Z\n"},
      {"include \"%S/Compose\"\n", "/Compose: an include cycle (the file is already being read)\n"},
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


// What is no regular file is refused before it is read: a FIFO (nobody
// writes to it, so reading it would wait for ever), a device that never
// ends, a file beyond the size limit (sparse, so it costs no disk).
TEST_F(ImportTest, RefusesWhatIsNoRegularFileAndFilesBeyondTheLimit) {
  std::string fifo = dir + "/fifo", large = dir + "/large";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(truncate(Write("large", "").c_str(), (off_t(16) << 20) + 1), 0);
  std::string path = Write("Compose",
                           "include \"%S/fifo\"\n"
                           "include \"%S/large\"\n"
                           "<Multi_key> <a> <a> : \"1\"\n");
  ImportOptions options;
  options.systemDir = dir;
  ImportResult result = Import(path, options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(report, path + ":1: cannot include " + fifo + ": not a regular file\n" + path + ":2: cannot include " +
                        large + ": larger than 16 MiB\n");

  struct Case {
    std::string path;
    std::string why;
  } cases[] = {{fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {dir, "not a regular file"},
               {large, "larger than 16 MiB"}, {dir + "/missing", "cannot open it"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Import(c.path).ok) << c.path;
    EXPECT_EQ(report, "velm-import: cannot read " + c.path + ": " + c.why + "\n");
  }
}

// A file is known by what it is, not by the name that leads to it: a
// symbolic link back to the file being read is a cycle too.
TEST_F(ImportTest, KnowsAFileBehindALinkToIt) {
  std::string path = Write("Compose", "include \"%S/link\"\n");
  ASSERT_EQ(symlink(path.c_str(), (dir + "/link").c_str()), 0);
  ImportOptions options;
  options.systemDir = dir;
  EXPECT_FALSE(Import(path, options).ok);
  EXPECT_EQ(report, path + ":1: cannot include " + dir + "/link: an include cycle (the file is already being read)\n");
}

// Files that include the next one three times, sixteen deep, would be read
// 3^15 times; the depth and the number of files read in all bound the work,
// and the conversion fails rather than pass for complete.
TEST_F(ImportTest, BoundsChainsAndFansOfIncludes) {
  for (int level = 0; level < 20; ++level) {
    std::string next = "include \"%S/f" + std::to_string(level + 1) + "\"\n";
    Write("f" + std::to_string(level), next + next + next);
  }
  Write("f20", "<Multi_key> <a> <a> : \"1\"\n");
  ImportOptions options;
  options.systemDir = dir;
  auto start = std::chrono::steady_clock::now();
  ImportResult fan = Import(dir + "/f0", options);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(fan.ok);
  EXPECT_NE(report.find(": more than 1000 files read in all\n"), std::string::npos) << report.substr(0, 400);
  EXPECT_LT(seconds, 30.0) << "bounded work, whatever the machine";

  for (int level = 0; level < 20; ++level) Write("g" + std::to_string(level), "include \"%S/g" + std::to_string(level + 1) + "\"\n");
  Write("g20", "");
  EXPECT_FALSE(Import(dir + "/g0", options).ok);
  EXPECT_EQ(report, dir + "/g15:1: includes nested too deeply\n");
}

// --help is a question, not a mistake: the usage on standard output, exit
// code 0. Without a file it is a mistake: the usage on standard error, 2.
TEST(ImportCommandLine, HelpPrintsTheUsageAndSucceeds) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  int code = RunImport({"--help"});
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.rfind("usage: velm-import [--compose-key HEX] [--locale-file PATH] [--system-dir DIR] [--no-comments] "
                      "COMPOSE-FILE [OUTPUT]\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("x11-en_US.velmrc"), std::string::npos) << out;
  EXPECT_EQ(err, "");

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  code = RunImport({});
  out = ::testing::internal::GetCapturedStdout();
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("velm-import: no Compose file given\nusage: velm-import ", 0), 0u) << err;
}

}  // namespace
