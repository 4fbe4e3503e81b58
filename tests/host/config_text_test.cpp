// Finding and reading the configuration file: the candidates and their
// order, the log lines, whole reads in 16 MiB calls, short and failed reads,
// the byte-order mark, and allocation failure.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/memory.h"
#include "config/config_text.h"
#include "config/lexer.h"
#include "log/log.h"
#include "support/program.h"

using namespace std::string_literals;

namespace {

// Checks how the configuration is searched for, read into memory and handed to the lexer, and how
// a name is recognised as one of the files that count as the configuration. The tests put real
// files in the test folder and call the loading functions directly, while the simulated system
// calls record opens, read sizes, boxes and heap blocks and can be told to fail. The fixture opens
// the log because the order of the search is read back from its lines. Heap counts are compared
// before and after a call, and an exclusive open afterwards shows that no handle was left.
constexpr DWORD mib16 = 16777216;

class ConfigTextTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // A value from the shell that runs the tests would otherwise become the first candidate.
    unsetenv("VELMRC");
    privateHeap = HeapCreate(0, 0, 0);
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
    // The log's look at what its file held is no read of the configuration.
    sim::readRequests.clear();
  }
  // Also runs after a failed assertion has cut a test short, so the variable does not reach the
  // next one.
  void TearDown() override {
    unsetenv("VELMRC");
    ProgramTest::TearDown();
  }

  // The names the log says were tried, in order.
  std::vector<std::string> Tried() {
    // Lines still held by the logger have to reach the file before it is read; with no log open
    // there is nothing to flush.
    if (logger.file != nullptr) LogFlush();
    std::vector<std::string> names;
    const std::string prefix = "[INFO] Trying to load: ";
    for (const std::string& line : LinesOf(Log())) {
      if (line.compare(0, prefix.size(), prefix) == 0) names.push_back(line.substr(prefix.size()));
    }
    return names;
  }

  // Goes by the length and not by the closing NUL, so that a NUL within the file is kept and
  // compared.
  static std::string Bytes(const ConfigText& text) {
    return std::string(reinterpret_cast<const char*>(text.data), text.length);
  }

  // Another program could open the file exclusively only if we closed it.
  static bool NoHandleLeftOpen(const std::string& name) {
    // Share mode 0 is refused while another handle to the file is open. A missing file is refused
    // as well, so the name must exist.
    HANDLE file = CreateFileW(sim::Utf16(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }
};

struct CandidateCase {
  const char* velmrc;  // the variable's value; null leaves it unset; {dir} is the test folder
  std::vector<std::string> files;  // created with their own name as content; a name ending in / is a folder
  // Compared with the names in the log, and its size with the number of files opened.
  std::vector<std::string> tried;
  std::string loaded;  // the file whose bytes end up in the text; empty for none
  const char* why;
};

class Candidates : public ConfigTextTest, public ::testing::WithParamInterface<CandidateCase> {
 protected:
  // The rows are built before a test folder exists, so they carry {dir} and it is filled in here,
  // at most once per text.
  std::string Expand(std::string text) const {
    size_t at = text.find("{dir}");
    if (at != std::string::npos) text.replace(at, 5, folder);
    return text;
  }
};

TEST_P(Candidates, AreTriedInOrderAndTheFirstReadableIsKept) {
  const CandidateCase& c = GetParam();
  SCOPED_TRACE(c.why);
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
  // Places the program in another folder than the current one, so that velmrc and bin/velmrc are
  // two different candidates.
  sim::moduleFileName = sim::Utf16(Path("bin/velm.exe"));
  for (const std::string& file : c.files) {
    if (file.back() == '/') {
      ASSERT_EQ(mkdir(Path(file).c_str(), 0755), 0);
    } else {
      WriteWholeFile(Path(file), file);
    }
  }
  if (c.velmrc != nullptr) setenv("VELMRC", Expand(c.velmrc).c_str(), 1);
  // Taken after the set-up, so that only what the load itself adds is counted and not what the
  // open log holds.
  int64_t blocksBefore = sim::heap.blocksInUse;
  size_t opensBefore = sim::CallCount("CreateFileW");

  ConfigText text{};
  bool loaded = LoadConfigText(text);

  std::vector<std::string> tried;
  for (const std::string& name : c.tried) tried.push_back(Expand(name));
  EXPECT_EQ(Tried(), tried);
  // One open per name tried: a later candidate is not even looked at, and a folder or a missing
  // file costs no second open.
  EXPECT_EQ(sim::CallCount("CreateFileW") - opensBefore, tried.size()) << "only the tried names are opened";
  EXPECT_EQ(loaded, !c.loaded.empty());
  if (loaded) {
    EXPECT_EQ(Bytes(text), c.loaded);
    // The NUL lies one past the length; it belongs to the buffer but not to the text.
    EXPECT_EQ(text.data[text.length], 0);
    EXPECT_TRUE(sim::boxes.empty());
    // Beside the program the name was built for the search; the text keeps it.
    bool built = c.loaded.rfind("bin/", 0) == 0;
    EXPECT_EQ(text.ownName != nullptr, built);
    if (built) {
      EXPECT_EQ(sim::Utf8(text.name), tried.back());
    }
    // Two blocks when the name beside the program was built, one for the text and one for that
    // name; otherwise the text alone.
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore + (built ? 2 : 1)) << "only the text's buffer is kept";
  } else {
    EXPECT_EQ(text.data, nullptr);
    ASSERT_EQ(sim::boxes.size(), 1u);
    std::vector<std::string> reasons;
    // Rows that load nothing create no file, so each name tried has the same reason.
    for (const std::string& name : tried) reasons.push_back(name + ": not found");
    EXPECT_EQ(sim::boxes[0].text, UnreadableBox(reasons));
    EXPECT_EQ(sim::boxes[0].caption, u"VELM");
    EXPECT_EQ(sim::boxes[0].type, static_cast<UINT>(MB_ICONERROR));
    EXPECT_NE(Log().find("[ERROR] Message box: Cannot read the configuration file.\n"), std::string::npos);
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
  }
  for (const std::string& file : c.files) {
    if (file.back() != '/') {
      EXPECT_TRUE(NoHandleLeftOpen(Path(file))) << file;
    }
  }
  // Also called after a failed load, where it has nothing to give back.
  ReleaseConfigText(text);
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
}

// The full order is the variable's name, then velmrc and velmrc.txt in the current folder, then
// the same two beside the program. Each row's list is that order cut off after the first file that
// can be read: with the variable set to missing.cfg and only bin/velmrc present, the search stops
// at the fourth of five names. Without a usable variable the list begins at velmrc.
INSTANTIATE_TEST_SUITE_P(
    Order, Candidates,
    ::testing::Values(
        CandidateCase{nullptr, {"velmrc", "velmrc.txt"}, {"velmrc"}, "velmrc",
                      "velmrc wins and velmrc.txt is not opened"},
        CandidateCase{nullptr, {"velmrc.txt"}, {"velmrc", "velmrc.txt"}, "velmrc.txt", "the second default"},
        CandidateCase{"", {"velmrc.txt"}, {"velmrc", "velmrc.txt"}, "velmrc.txt", "an empty variable is no name"},
        CandidateCase{"missing.cfg", {"velmrc", "velmrc.txt"}, {"missing.cfg", "velmrc"}, "velmrc",
                      "a named file that does not exist"},
        CandidateCase{"missing.cfg", {"velmrc.txt"}, {"missing.cfg", "velmrc", "velmrc.txt"}, "velmrc.txt",
                      "every candidate logged once"},
        CandidateCase{"{dir}/sub/named.cfg", {"sub/named.cfg", "velmrc"}, {"{dir}/sub/named.cfg"}, "sub/named.cfg",
                      "the variable names a file in another folder"},
        CandidateCase{"sub", {"velmrc"}, {"sub", "velmrc"}, "velmrc", "the variable names a folder"},
        CandidateCase{"\xC3\xA9t\xC3\xA9.cfg", {"\xC3\xA9t\xC3\xA9.cfg"}, {"\xC3\xA9t\xC3\xA9.cfg"},
                      "\xC3\xA9t\xC3\xA9.cfg", "a name outside ASCII, logged as UTF-8"},
        CandidateCase{nullptr, {"velmrc/", "velmrc.txt"}, {"velmrc", "velmrc.txt"}, "velmrc.txt",
                      "a folder called velmrc"},
        CandidateCase{nullptr, {"bin/velmrc"}, {"velmrc", "velmrc.txt", "{dir}/bin/velmrc"}, "bin/velmrc",
                      "beside the program after the current folder"},
        CandidateCase{nullptr, {"bin/velmrc.txt"}, {"velmrc", "velmrc.txt", "{dir}/bin/velmrc", "{dir}/bin/velmrc.txt"},
                      "bin/velmrc.txt", "velmrc.txt beside the program comes last"},
        CandidateCase{nullptr, {"velmrc.txt", "bin/velmrc"}, {"velmrc", "velmrc.txt"}, "velmrc.txt",
                      "the current folder wins over the program's"},
        CandidateCase{"missing.cfg", {"bin/velmrc"}, {"missing.cfg", "velmrc", "velmrc.txt", "{dir}/bin/velmrc"},
                      "bin/velmrc", "the variable still comes first"},
        CandidateCase{nullptr, {}, {"velmrc", "velmrc.txt", "{dir}/bin/velmrc", "{dir}/bin/velmrc.txt"}, "",
                      "nothing to read"},
        CandidateCase{"missing.cfg", {}, {"missing.cfg", "velmrc", "velmrc.txt", "{dir}/bin/velmrc",
                      "{dir}/bin/velmrc.txt"}, "", "nothing to read at all"}));

TEST_F(ConfigTextTest, UnreadableVariableCountsAsUnset) {
  setenv("VELMRC", "velmrc.txt", 1);
  WriteWholeFile(Path("velmrc"), "default");
  WriteWholeFile(Path("velmrc.txt"), "named");
  // The first query succeeds and the second, which fetches the value, fails. The two files hold
  // different bytes, so using the variable after all would show.
  sim::FailNth(sim::Fn::GetEnvironmentVariableW, 2);
  int64_t blocksBefore = sim::heap.blocksInUse;
  ConfigText text{};
  ASSERT_TRUE(LoadConfigText(text));
  EXPECT_EQ(Bytes(text), "default");
  EXPECT_EQ(Tried(), std::vector<std::string>{"velmrc"});
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore + 1) << "the name's buffer is given back";
  ReleaseConfigText(text);
}

TEST_F(ConfigTextTest, FileHeldOpenForWritingIsSkippedButReadersDoNotBlock) {
  WriteWholeFile(Path("velmrc"), "first");
  WriteWholeFile(Path("velmrc.txt"), "second");
  // This handle shares everything, so the refusal can come only from the loader's own share mode,
  // which does not put up with a writer. The reader's handle below shares just as much and does
  // not stop the load.
  HANDLE writer = CreateFileW(u"velmrc", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE reader = CreateFileW(u"velmrc.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ConfigText text{};
  ASSERT_TRUE(LoadConfigText(text));
  EXPECT_EQ(Bytes(text), "second");
  EXPECT_EQ(Tried(), (std::vector<std::string>{"velmrc", "velmrc.txt"}));
  CloseHandle(writer);
  CloseHandle(reader);
  ReleaseConfigText(text);
}

struct ReadCase {
  uint64_t size;
  std::vector<long long> caps;  // what each ReadFile call may deliver at most; -1 for all
  std::vector<DWORD> requests;  // what the calls ask for
  // Whether the whole file is expected to arrive; when it does not, the text must stay empty.
  bool read;
  const char* why;
};

class Reads : public ConfigTextTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, AskForAtMost16MiBAndAcceptOnlyTheWholeFile) {
  const ReadCase& c = GetParam();
  SCOPED_TRACE(c.why);
  std::string bytes(c.size, '\0');
  // The pattern repeats every 251 bytes, which does not divide 16 MiB, so a block stored at the
  // wrong place shows: the second block begins with 122, the first with 0.
  for (uint64_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  WriteWholeFile(Path("velmrc"), bytes);
  sim::readCaps = c.caps;
  int64_t blocksBefore = sim::heap.blocksInUse;
  int64_t bytesBefore = sim::heap.bytesInUse;
  ConfigText text{};
  bool read = ReadConfigFile(u"velmrc", text);
  EXPECT_EQ(read, c.read);
  EXPECT_EQ(sim::readRequests, c.requests);
  if (read) {
    ASSERT_EQ(text.length, c.size);
    EXPECT_TRUE(Bytes(text) == bytes) << "every byte as in the file";
    EXPECT_EQ(text.data[c.size], 0);
    // One byte more than the file, for the closing NUL; even the empty file holds a block of one
    // byte.
    EXPECT_EQ(sim::heap.bytesInUse - bytesBefore, static_cast<int64_t>(c.size + 1));
  } else {
    EXPECT_EQ(text.data, nullptr);
    EXPECT_EQ(text.length, 0u);
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore) << "the new buffer is given back";
  }
  EXPECT_TRUE(NoHandleLeftOpen(Path("velmrc")));
  ReleaseConfigText(text);
}

// A call that delivers less than it was asked for is a failure and not a reason to ask again. With
// a file of twice 16 MiB plus 5 bytes and a second call that falls one byte short, the last 5
// bytes are not requested, so two requests are recorded instead of three.
INSTANTIATE_TEST_SUITE_P(
    Calls, Reads,
    ::testing::Values(
        ReadCase{0, {}, {0}, true, "an empty file takes one call asking for nothing"},
        ReadCase{40, {}, {40}, true, "a small file in one call"},
        ReadCase{40, {39}, {40}, false, "one byte short"},
        ReadCase{40, {0}, {40}, false, "nothing delivered"},
        ReadCase{mib16, {}, {mib16}, true, "exactly 16 MiB needs no second call"},
        ReadCase{2ull * mib16 + 5, {}, {mib16, mib16, 5}, true, "above 16 MiB the file is read in several calls"},
        ReadCase{2ull * mib16 + 5, {-1, mib16 - 1}, {mib16, mib16}, false, "a short middle call stops the reading"},
        ReadCase{mib16 + 1, {-1, 0}, {mib16, 1}, false, "the last call delivers nothing"}));

TEST_F(ConfigTextTest, FailedReadOrSizeQueryMovesOnToTheNextCandidate) {
  struct Fault {
    sim::Fn fn;
    std::vector<DWORD> requests;
  };
  // A failed read has already asked for the 10 bytes of "first file" before the 6 of "second";
  // after a failed size query the first file is not read at all, so only 6 is recorded.
  for (const Fault& fault : {Fault{sim::Fn::ReadFile, {10, 6}}, Fault{sim::Fn::GetFileSizeEx, {6}}}) {
    SCOPED_TRACE(static_cast<int>(fault.fn));
    sim::readRequests.clear();
    WriteWholeFile(Path("velmrc"), "first file");
    WriteWholeFile(Path("velmrc.txt"), "second");
    sim::FailNth(fault.fn, 1);
    int64_t blocksBefore = sim::heap.blocksInUse;
    ConfigText text{};
    ASSERT_TRUE(LoadConfigText(text));
    EXPECT_EQ(Bytes(text), "second");
    EXPECT_EQ(sim::readRequests, fault.requests);
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore + 1);
    EXPECT_TRUE(NoHandleLeftOpen(Path("velmrc"))) << "closed after the failure";
    ReleaseConfigText(text);
  }
}

TEST_F(ConfigTextTest, SuccessReplacesTheBufferAndFailureKeepsIt) {
  WriteWholeFile(Path("a"), "first");
  WriteWholeFile(Path("b"), "second text");
  int64_t blocksBefore = sim::heap.blocksInUse;
  ConfigText text{};
  ASSERT_TRUE(ReadConfigFile(u"a", text));
  ASSERT_TRUE(ReadConfigFile(u"b", text));
  EXPECT_EQ(Bytes(text), "second text");
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore + 1) << "the first buffer was released";
  // The address is compared later as well as the bytes, so a copy in a new buffer would not pass
  // for the kept one.
  const uint8_t* kept = text.data;
  EXPECT_FALSE(ReadConfigFile(u"missing", text));
  sim::readRequests.clear();  // caps count from the first request recorded
  // Three of the five bytes of "first" arrive, so this attempt fails in the middle of reading,
  // unlike the missing file before it.
  sim::readCaps = {3};
  EXPECT_FALSE(ReadConfigFile(u"a", text));
  EXPECT_EQ(text.data, kept);
  EXPECT_EQ(Bytes(text), "second text");
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore + 1);
  ReleaseConfigText(text);
  EXPECT_EQ(text.data, nullptr);
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
}

TEST_F(ConfigTextTest, NulInsideTheFileIsKeptAndEndsTheLexerThere) {
  // The suffix keeps the NUL in the string. It is byte 9, after the nine characters of the first
  // declaration, and the whole text is 14 bytes long.
  const std::string bytes = "+'a':'b';\0:14;"s;
  WriteWholeFile(Path("velmrc"), bytes);
  ConfigText text{};
  ASSERT_TRUE(LoadConfigText(text));
  ASSERT_EQ(text.length, bytes.size());
  EXPECT_TRUE(Bytes(text) == bytes);
  EXPECT_EQ(ConfigTextEnd(text), text.data + bytes.size());
  Lexer lexer = StartLexer(ConfigTextStart(text), ConfigTextEnd(text));
  Token token{};
  int tokens = 0;
  // The limit ends the loop should End not come.
  for (NextToken(lexer, token); token.kind != TokenKind::End && tokens < 20; NextToken(lexer, token)) ++tokens;
  EXPECT_EQ(tokens, 5) << "+ 'a' : 'b' ;";
  EXPECT_EQ(token.begin, text.data + 9) << "the NUL after the first declaration";
  ReleaseConfigText(text);
}

TEST_F(ConfigTextTest, EmptyFileAndMarkOnlyFileAreEmptyTexts) {
  for (const std::string& bytes : {""s, "\xEF\xBB\xBF"s}) {
    SCOPED_TRACE(bytes.size());
    WriteWholeFile(Path("velmrc"), bytes);
    ConfigText text{};
    ASSERT_TRUE(LoadConfigText(text));
    // An empty text still has a buffer; a null pointer would mean that nothing was read.
    ASSERT_NE(text.data, nullptr);
    EXPECT_EQ(text.length, bytes.size());
    EXPECT_EQ(ConfigTextStart(text), ConfigTextEnd(text));
    EXPECT_EQ(*ConfigTextStart(text), 0);
    Lexer lexer = StartLexer(ConfigTextStart(text), ConfigTextEnd(text));
    Token token{};
    NextToken(lexer, token);
    EXPECT_EQ(token.kind, TokenKind::End);
    EXPECT_EQ(token.line, 1u);
    ReleaseConfigText(text);
  }
}

struct MarkCase {
  std::string bytes;
  size_t start;
  const char* why;
};

class ByteOrderMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(ByteOrderMark, DecidesWhereTheParseBegins) {
  const MarkCase& c = GetParam();
  // Adds the closing NUL that the loader would supply; the length below leaves it out.
  std::string storage = c.bytes + '\0';
  // Points into the local string, so this text must not be released.
  ConfigText text{reinterpret_cast<uint8_t*>(storage.data()), c.bytes.size()};
  EXPECT_EQ(ConfigTextStart(text) - text.data, static_cast<ptrdiff_t>(c.start)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ByteOrderMark,
    ::testing::Values(MarkCase{"\xEF\xBB\xBF:14;", 3, "a mark is skipped"},
                      MarkCase{"\xEF\xBB\xBF\xEF\xBB\xBF", 3, "only the first mark; the second is content"},
                      MarkCase{"", 0, "empty"}, MarkCase{"\xEF", 0, "one byte of a mark"},
                      MarkCase{"\xEF\xBB", 0, "two bytes of a mark"},
                      MarkCase{"\xEF\xBB\xBE", 0, "the third byte differs"},
                      MarkCase{"\xBB\xBF\xEF", 0, "the bytes in another order"},
                      MarkCase{" \xEF\xBB\xBF", 0, "a mark after the first byte"},
                      MarkCase{"\xFF\xFE:\0"s, 0, "a UTF-16 mark is not recognised"}));

// Out of memory while loading ends the process with exit code 3, whichever
// allocation fails, and is never taken for an unreadable file.
TEST_F(ConfigTextTest, AllocationFailureAtEveryAllocationEndsWithOutOfMemory) {
  WriteWholeFile(Path("velmrc"), ":14;");
  uint64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE(k);
    // Each round begins from nothing, so the heap has to be created again before the next fault is
    // set.
    sim::Reset();
    ResetProgramGlobals();
    // Makes the variable's buffer one of the allocations that are failed.
    setenv("VELMRC", "missing.cfg", 1);
    privateHeap = HeapCreate(0, 0, 0);
    sim::FailNth(sim::Fn::HeapAlloc, k);
    long long code = sim::RunToExit([] {
      ConfigText text{};
      if (LoadConfigText(text)) ReleaseConfigText(text);
    });
    // The load returned without ending the process, so it made fewer than k allocations.
    if (code == -1) break;
    EXPECT_EQ(code, 3);
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
    ASSERT_LT(k, 20u);
  }
  // One block for the variable, six for the note and one for the text make eight, so a ninth is
  // not asked for.
  EXPECT_EQ(k, 9u) << "the variable's buffer, the note of the file tried growing in six steps, the text's buffer";
}

TEST_F(ConfigTextTest, FileTooLargeToHoldEndsWithOutOfMemoryNotTheNextCandidate) {
  WriteWholeFile(Path("velmrc.txt"), ":14;");
  WriteWholeFile(Path("velmrc"), "");
  // Sets the length to 2 to the power of 41 bytes without storing them, so that the size alone
  // makes the allocation fail.
  if (truncate(Path("velmrc").c_str(), 1ll << 41) != 0) GTEST_SKIP() << "no room for a sparse file of 2 TiB";
  long long code = sim::RunToExit([] {
    ConfigText text{};
    LoadConfigText(text);
  });
  EXPECT_EQ(code, 3);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
  // velmrc.txt is readable, and loading it would hide that the first file could not be held.
  EXPECT_EQ(Tried(), std::vector<std::string>{"velmrc"});
  EXPECT_TRUE(sim::readRequests.empty());
}

// Whether a name leads to one of the files start-up reads its configuration
// from: by the file itself, not by how the name is spelt.
TEST_F(ConfigTextTest, IsConfigFileKnowsTheFileNotTheSpelling) {
  WriteWholeFile(Path("velmrc"), ":14;");
  WriteWholeFile(Path("velmrc.txt"), ":5D;");
  mkdir(Path("conf").c_str(), 0755);
  WriteWholeFile(Path("conf/mine"), ":14;");
  WriteWholeFile(Path("other"), ":14;");
  // A hard link is a second name of the same file, so only the file's identity can connect it with
  // velmrc.
  ASSERT_EQ(link(Path("velmrc").c_str(), Path("second name").c_str()), 0);
  struct Row {
    std::string name;  // {dir} is the test folder
    const char* variable;
    bool candidate;
  };
  const Row rows[] = {
      {"velmrc", nullptr, true},
      {"./velmrc", nullptr, true},
      {"{dir}/velmrc", nullptr, true},
      {"conf/../velmrc", nullptr, true},
      {"second name", nullptr, true},  // another link to velmrc
      {"velmrc.txt", nullptr, true},   // a candidate even while velmrc is read first
      {"conf/mine", nullptr, false},
      {"conf/mine", "conf/mine", true},
      {"{dir}/conf/mine", "./conf/mine", true},
      {"other", "conf/mine", false},
      {"missing", nullptr, false},
      {"missing", "missing", false},  // nothing there to protect
      {"conf", nullptr, false},       // a folder
  };
  for (const Row& row : rows) {
    std::string name = row.name;
    if (name.rfind("{dir}", 0) == 0) name = folder + name.substr(5);
    SCOPED_TRACE(name + (row.variable ? std::string(" with VELMRC=") + row.variable : std::string()));
    // Set for this one call, as a leftover value would make conf/mine a candidate in a later row.
    if (row.variable != nullptr) setenv("VELMRC", row.variable, 1);
    int64_t blocksBefore = sim::heap.blocksInUse;
    EXPECT_EQ(IsConfigFile(sim::Utf16(name).c_str()), row.candidate);
    unsetenv("VELMRC");
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
    EXPECT_TRUE(Tried().empty()) << "nothing is read, nothing logged";
    for (const char* file : {"velmrc", "velmrc.txt", "conf/mine", "other"}) {
      EXPECT_TRUE(NoHandleLeftOpen(Path(file))) << file;
    }
  }
}

// When a call the guard needs fails, the name could be the configuration:
// it is treated as one, so that the file is never taken as the log.
TEST_F(ConfigTextTest, IsConfigFileFailsClosedWhenItCannotTell) {
  WriteWholeFile(Path("velmrc"), ":14;");
  WriteWholeFile(Path("other"), ":14;");
  struct Row {
    const char* name;
    const char* variable;  // VELMRC, or null for unset
    int fault;             // 0 identity, 1 opening, 2 the environment, -1 none
    uint64_t nth;          // the failing call, counted from the row's start
    bool candidate;
    const char* why;
  };
  // In the rows for "other" a true answer can come only from the fault, since the first row shows
  // the answer without one. A variable whose value cannot be read counts here as a possible match,
  // whereas LoadConfigText takes it for unset.
  const Row rows[] = {
      {"other", nullptr, -1, 0, false, "all calls succeed: not a candidate"},
      {"other", "", -1, 0, false, "an empty variable names nothing"},
      {"velmrc", nullptr, 0, 1, true, "no identity at all"},
      {"other", nullptr, 0, 2, true, "the name's identity, not the candidate's"},
      {"other", nullptr, 1, 1, true, "the name cannot be opened"},
      {"other", nullptr, 1, 2, true, "a candidate cannot be opened"},
      {"other", "velmrc", 2, 2, true, "the variable's value cannot be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    if (row.variable != nullptr) setenv("VELMRC", row.variable, 1);
    // The calls to fail belong to different enums, so the row carries a plain number that is
    // turned into the call here.
    switch (row.fault) {
      case 0:
        sim::FailNth(sim::StartupFn::GetFileInformationByHandle, row.nth);
        break;
      case 1:
        sim::FailNth(sim::Fn::CreateFileW, row.nth);
        break;
      case 2:
        sim::FailNth(sim::Fn::GetEnvironmentVariableW, row.nth);
        break;
      default:
        break;
    }
    int64_t blocksBefore = sim::heap.blocksInUse;
    EXPECT_EQ(IsConfigFile(sim::Utf16(row.name).c_str()), row.candidate);
    unsetenv("VELMRC");
    EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
    EXPECT_TRUE(NoHandleLeftOpen(Path("velmrc")));
    EXPECT_TRUE(NoHandleLeftOpen(Path("other")));
  }
}

// A pipe, a device: only a file on a disk is read as the configuration, and
// trying one waits for nothing.
TEST_F(ConfigTextTest, OnlyRegularFilesAreRead) {
  // Opening a pipe for reading normally waits until something opens it for writing, so a loader
  // that did so would hang here.
  ASSERT_EQ(mkfifo(Path("velmrc").c_str(), 0644), 0);
  WriteWholeFile(Path("velmrc.txt"), ":14;");
  ConfigText text = {};
  ASSERT_TRUE(FindConfigText(text, nullptr));
  EXPECT_EQ(Bytes(text), ":14;");
  ReleaseConfigText(text);
  EXPECT_EQ(Tried(), (std::vector<std::string>{"velmrc", "velmrc.txt"}));
  // Reading /dev/zero does not come to an end, so it has to be refused by its kind and not by its
  // content.
  setenv("VELMRC", "/dev/zero", 1);
  // Takes away the file that was loaded above, leaving only the pipe under velmrc.
  unlink(Path("velmrc.txt").c_str());
  EXPECT_FALSE(FindConfigText(text, nullptr));
  EXPECT_EQ(text.data, nullptr);
}

}  // namespace

namespace {

// What the user is told of the file "velmrc" in the current folder, when
// nothing else is there and the program is in bin/.
struct MessageCase {
  const char* why;
  std::function<void(const std::string& path)> arrange;  // makes velmrc what the case needs
  // Decides which of the test's three branches checks the message.
  ConfigSearch search;
  std::string said;  // the first line after the heading, or the whole message; {dir} is the folder
};

class Messages : public ConfigTextTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, NameTheFileAndWhyItCannotBeUsed) {
  const MessageCase& c = GetParam();
  SCOPED_TRACE(c.why);
  ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
  // Gives the two names beside the program a known path for the expected message.
  sim::moduleFileName = sim::Utf16(Path("bin/velm.exe"));
  c.arrange(Path("velmrc"));
  int64_t blocksBefore = sim::heap.blocksInUse;
  ConfigText text{};
  ConfigFiles files{};
  UnitList message{};
  // The text, the names and the message are the caller's to release, whichever result comes back.
  ConfigSearch search = SearchConfigText(text, &files, &message);
  EXPECT_EQ(search, c.search);
  std::u16string said = WithFolder(sim::Utf16(c.said));
  if (search == ConfigSearch::NoneRead) {
    // The row gives the reason for velmrc alone; the other three names were not created and so are
    // not found.
    EXPECT_EQ(std::u16string(message.start),
              UnreadableBox({sim::Utf8(said), "velmrc.txt: not found", Path("bin/velmrc") + ": not found",
                             Path("bin/velmrc.txt") + ": not found"}));
    EXPECT_EQ(files.count, 0u);
  } else if (search == ConfigSearch::NotUtf8) {
    EXPECT_EQ(std::u16string(message.start), said);
    EXPECT_EQ(text.data, nullptr) << "nothing to parse";
    ASSERT_EQ(files.count, 1u) << "but the file is the user's, to be watched";
    // The name was tried as plain velmrc but is kept as a full path.
    EXPECT_EQ(sim::Utf8(files.names[0]), Path("velmrc"));
  } else {
    // A file that can be used brings no message, even when a line in it is bad.
    EXPECT_EQ(message.start, nullptr);
    EXPECT_NE(text.data, nullptr);
  }
  EXPECT_FALSE(FileExists(Path("bin/velmrc")));
  ReleaseConfigText(text);
  ReleaseConfigFiles(files);
  ReleaseUnitList(message);
  EXPECT_EQ(sim::heap.blocksInUse, blocksBefore);
}

// Takes the bytes first and the path last, so that std::bind can fix the bytes in a row and leave
// the path open.
void Write(const std::string& bytes, const std::string& path) { WriteWholeFile(path, bytes); }

// The literals with NULs are split because \0 followed by the digit 1 would be read as a single
// octal escape. The last rows mark the border of NotUtf8: B4 and E9 standing alone leave no valid
// sequence above 0x7F, so the whole file is refused, while one valid C3 A9 is enough for the file
// to count as UTF-8 despite a stray E9 on another line.
INSTANTIATE_TEST_SUITE_P(
    Reasons, Messages,
    ::testing::Values(
        MessageCase{"missing", [](const std::string&) {}, ConfigSearch::NoneRead, "velmrc: not found"},
        MessageCase{"a folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, ConfigSearch::NoneRead,
                    "velmrc: a folder, not a file"},
        MessageCase{"access denied",
                    [](const std::string& p) {
                      Write(":14;", p);
                      // velmrc is the first candidate, so the first open is the one refused
                      // although the file exists.
                      sim::FailNth(sim::Fn::CreateFileW, 1);
                    },
                    ConfigSearch::NoneRead, "velmrc: access denied"},
        MessageCase{"held open for writing by another program",
                    [](const std::string& p) {
                      Write(":14;", p);
                      // Left open, as the other program keeps it.
                      CreateFileW(sim::Utf16(p).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                    },
                    ConfigSearch::NoneRead, "velmrc: being used by another program"},
        MessageCase{"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, ConfigSearch::NoneRead,
                    "velmrc: not a file on a disk"},
        MessageCase{"UTF-16 LE with its mark", std::bind(Write, "\xFF\xFE:\0" "1\0" "4\0;\0"s, std::placeholders::_1),
                    ConfigSearch::NotUtf8, "velmrc is saved as UTF-16; save it as UTF-8."},
        MessageCase{"UTF-16 BE with its mark", std::bind(Write, "\xFE\xFF\0:\0" "1\0" "4\0;"s, std::placeholders::_1),
                    ConfigSearch::NotUtf8, "velmrc is saved as UTF-16; save it as UTF-8."},
        MessageCase{"UTF-16 LE without a mark", std::bind(Write, ":\0" "1\0" "4\0;\0"s, std::placeholders::_1),
                    ConfigSearch::NotUtf8, "velmrc is saved as UTF-16; save it as UTF-8."},
        MessageCase{"UTF-16 BE without a mark", std::bind(Write, "\0:\0" "1\0" "4\0;"s, std::placeholders::_1),
                    ConfigSearch::NotUtf8, "velmrc is saved as UTF-16; save it as UTF-8."},
        MessageCase{"a code page: no byte above 0x7F makes UTF-8",
                    std::bind(Write, ":14;\n+ 'e' '\xB4' : '\xE9';\n"s, std::placeholders::_1),
                    ConfigSearch::NotUtf8, "velmrc is not saved as UTF-8; save it as UTF-8."},
        MessageCase{"UTF-8 with its mark is fine",
                    std::bind(Write, "\xEF\xBB\xBF:14;\n+ 'e' : '\xC3\xA9';\n"s, std::placeholders::_1),
                    ConfigSearch::Found, ""},
        MessageCase{"UTF-8 with one bad byte is UTF-8, its line is reported by the parser",
                    std::bind(Write, ":14;\n+ 'e' : '\xC3\xA9';\n+ 'f' : '\xE9';\n"s, std::placeholders::_1),
                    ConfigSearch::Found, ""}));

}  // namespace

// A file in the wrong encoding is the user's file: the search stops there,
// rather than take a file further down that the user does not edit.
TEST_F(ConfigTextTest, AFileInUtf16HidesTheNextCandidate) {
  WriteWholeFile(Path("velmrc"), "\xFF\xFE:\0" "1\0" "4\0;\0"s);
  // Usable on its own, so its absence from the names tried shows that the search stopped before
  // it.
  WriteWholeFile(Path("velmrc.txt"), ":14;");
  ConfigText text{};
  UnitList message{};
  // The list of files is optional, and null asks for none.
  EXPECT_EQ(SearchConfigText(text, nullptr, &message), ConfigSearch::NotUtf8);
  EXPECT_EQ(Tried(), std::vector<std::string>{"velmrc"});
  ReleaseUnitList(message);
}

// The log guard knows the configuration beside the program too.
TEST_F(ConfigTextTest, IsConfigFileKnowsTheFilesBesideTheProgram) {
  ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
  sim::moduleFileName = sim::Utf16(Path("bin/velm.exe"));
  WriteWholeFile(Path("bin/velmrc.txt"), ":14;");
  // The log must exist, so that the answer is false because of which file it is and not because it
  // is missing.
  WriteWholeFile(Path("bin/velm.log"), "");
  EXPECT_TRUE(IsConfigFile(sim::Utf16(Path("bin/velmrc.txt")).c_str()));
  // The detour through bin/.. spells the same file differently and must not change the answer.
  EXPECT_TRUE(IsConfigFile(sim::Utf16(folder + "/bin/../bin/velmrc.txt").c_str()));
  EXPECT_FALSE(IsConfigFile(sim::Utf16(Path("bin/velm.log")).c_str()));
}
