// One instance per session: the mutex the service start-up takes, the wait
// for an instance that is ending (a restart), the refusal of a second one,
// the checker beside a running instance, and a mutex that cannot be had.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/window.h"
#include "support/program.h"

namespace {

const char16_t mutexName[] = u"Local\\VELM.Instance";
const char16_t alreadyRunning[] = u"VELM is already running.";

class InstanceTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Caps Lock as the compose key, and on: a refused instance must not
    // switch it off under the running one.
    WriteWholeFile(Path("velmrc"), ":14;\n+ 'a' 'e' : E6;\n");
    sim::keyToggled[VK_CAPITAL] = true;
    sim::scriptEndCode = 0;
  }
  std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    for (const std::string& line : LinesOf(Log())) {
      if (line.rfind("[WARN] ", 0) == 0) warnings.push_back(line);
    }
    return warnings;
  }
};

TEST_F(InstanceTest, TheServiceStartsOnlyWhenItOwnsTheSessionsMutex) {
  struct Row {
    const char* why;
    std::function<void()> arrange;
    long long code;
    std::vector<DWORD> waits;  // the result of each wait
    uint64_t waited;           // simulated milliseconds spent waiting
    bool runs;                 // the service came up
    std::vector<std::string> warnings;
  };
  const std::u16string other = mutexName;
  const Row rows[] = {
      {"no other instance", [] {}, 0, {WAIT_OBJECT_0}, 0, true, {}},
      {"a restart: the old instance ends while the new one waits",
       [&] {
         sim::otherInstanceMutex = other;
         sim::otherInstanceEndsAfter = 300;
       },
       0, {WAIT_ABANDONED}, 300, true, {}},
      {"the old instance ends just as the wait runs out",
       [&] {
         sim::otherInstanceMutex = other;
         sim::otherInstanceEndsAfter = 5000;
       },
       0, {WAIT_ABANDONED}, 5000, true, {}},
      {"a second start while one runs: refused after the wait",
       [&] { sim::otherInstanceMutex = other; }, 2, {WAIT_TIMEOUT}, 5000, false, {}},
      {"the other instance ends a moment too late",
       [&] {
         sim::otherInstanceMutex = other;
         sim::otherInstanceEndsAfter = 5001;
       },
       2, {WAIT_TIMEOUT}, 5000, false, {}},
      {"the running instance has more rights: refused at once",
       [&] {
         sim::otherInstanceMutex = other;
         sim::otherInstanceDeniesAccess = true;
       },
       2, {}, 0, false, {}},
      {"the name is taken by another kind of object: goes on unchecked",
       [] { sim::FailAlways(sim::StartupFn::CreateMutexW); }, 0, {}, 0, true,
       {"[WARN] Cannot create the instance mutex, not checking for another instance. Error: 6"}},
      {"the wait fails: goes on unchecked",
       [] { sim::FailAlways(sim::StartupFn::WaitForSingleObject); }, 0, {WAIT_FAILED}, 0, true,
       {"[WARN] Cannot wait for the instance mutex, not checking for another instance. Error: 6"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    row.arrange();
    EXPECT_EQ(Run({"velm.exe", "velm.log"}), row.code);
    ASSERT_EQ(sim::mutexCalls.size(), 1u);
    EXPECT_EQ(sim::mutexCalls[0].name, mutexName);
    EXPECT_FALSE(sim::mutexCalls[0].initialOwner);
    std::vector<DWORD> waits;
    for (const sim::WaitCall& w : sim::waitCalls) {
      waits.push_back(w.result);
      EXPECT_EQ(w.milliseconds, 5000u);
    }
    EXPECT_EQ(waits, row.waits);
    EXPECT_EQ(sim::waitedMilliseconds, row.waited);
    EXPECT_EQ(Warnings(), row.warnings);
    EXPECT_EQ(sim::Called("SetWindowsHookExW"), row.runs);
    EXPECT_EQ(sim::Called("CreateWindowExW"), row.runs);
    EXPECT_EQ(sim::tray.empty(), !row.runs);
    EXPECT_EQ(sim::sendInputCalls.empty(), !row.runs) << "Caps Lock is left alone by a refused instance";
    bool ownerOnceItRuns = row.runs && row.warnings.empty();
    EXPECT_EQ(sim::OwnsMutex(mutexName), ownerOnceItRuns);
    if (row.runs) {
      EXPECT_TRUE(sim::boxes.empty());
      continue;
    }
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, alreadyRunning);
    EXPECT_EQ(sim::boxes[0].type, UINT(MB_ICONERROR));
    EXPECT_EQ(sim::boxes[0].caption, u"VELM");
    EXPECT_EQ(sim::boxes[0].owner, nullptr);
    std::vector<std::string> lines = LinesOf(Log());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "[INFO] Trying to load: velmrc");
    EXPECT_EQ(lines[lines.size() - 2], "[ERROR] Message box: VELM is already running.");
    EXPECT_EQ(lines.back(), "[INFO] Exiting process. Exit code: 2");
    EXPECT_EQ(sim::heap.blocksInUse, 0) << "the table is released on the way out";
  }
}

// Users check a changed file before they choose Restart, while VELM runs.
TEST_F(InstanceTest, TheCheckerRunsBesideARunningInstance) {
  sim::otherInstanceMutex = mutexName;
  EXPECT_EQ(Run({"velm.exe", "--only-read-config", "check.log"}), 0);
  EXPECT_TRUE(sim::boxes.empty());
  EXPECT_TRUE(sim::mutexCalls.empty());
  EXPECT_TRUE(sim::waitCalls.empty());
}

// The successful start logs nothing of the check, so that a restarted
// instance's log reads like any other, whether it had to wait or not.
TEST_F(InstanceTest, AWaitThatEndsWellLeavesNoTraceInTheLog) {
  Run({"velm.exe", "velm.log"});
  std::string alone = Log();
  TearDown();
  SetUp();
  sim::otherInstanceMutex = mutexName;
  sim::otherInstanceEndsAfter = 1200;
  Run({"velm.exe", "velm.log"});
  std::vector<std::string> a = LinesOf(alone);
  std::vector<std::string> b = LinesOf(Log());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Handles differ from run to run; the lines' texts do not.
    EXPECT_EQ(a[i].substr(0, a[i].find(": ")), b[i].substr(0, b[i].find(": "))) << i;
  }
}

}  // namespace
