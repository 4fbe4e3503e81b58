// Whole runs of the program with faults injected: every allocation of a
// start-up that goes on to use the menu and restart, and every Win32 call
// that can fail. Each must end with its documented outcome, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/entry.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

class FaultSweepTest : public ProgramTest {
 protected:
  // A rich configuration, an old log to take over, and a session that uses
  // every command of the menu: About, the toggle both ways, the popup, the
  // Sequences window (a filter typed, the result copied), then a restart
  // (which ends this instance with 0) or, if the restart fails, Exit.
  void StartSession() {
    WriteWholeFile(Path("velmrc"), ReadWholeFile(VELM_SOURCE_DIR "/res/velmrc"));
    // What it includes beside it: the shipped X11 set, and a few emoji of
    // the additions (all of them would make each of the sweep's runs twice
    // as long).
    WriteWholeFile(Path("x11-en_US.velmrc"), ReadWholeFile(VELM_BINARY_DIR "/x11-en_US.velmrc"));
    std::string additions = ReadWholeFile(VELM_BINARY_DIR "/velm-additions.velmrc");
    size_t fortyLines = 0;
    for (int line = 0; line < 40 && fortyLines != std::string::npos; ++line) fortyLines = additions.find('\n', fortyLines + 1);
    WriteWholeFile(Path("velm-additions.velmrc"), additions.substr(0, fortyLines + 1));
    // The log of an earlier run, as every start after the first finds it.
    WriteWholeFile(Path("velm.log"), "[INFO] VELM started.\n");
    sim::moduleFileName = u"C:\\VELM\\velm.exe";
    sim::SetArguments({"velm.exe", "velm.log"});
    auto command = [](UINT id) { return [id] { PostMessageW(mainWindow, WM_COMMAND, id, 0); }; };
    sim::script.push_back(command(IDM_ABOUT));
    sim::script.push_back(command(IDM_COMPOSE_ENABLED));
    sim::script.push_back(command(IDM_COMPOSE_ENABLED));
    sim::script.push_back([] { PostMessageW(mainWindow, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP); });
    sim::script.push_back([] { sim::TypeKeys("ae"); });
    sim::script.push_back([] {
      SetForegroundWindow(mainWindow);
      PostMessageW(mainWindow, WM_COMMAND, IDM_SEQUENCES, 0);
    });
    sim::script.push_back([] { sim::TypeKeys("e9\r"); });
    sim::script.push_back(command(IDM_RESTART));
    sim::script.push_back(command(IDM_EXIT));
  }
  // A fresh session with every call of fn failing; the exit code, and the
  // texts of the boxes in the order shown.
  template <class Fn>
  long long RunSessionFailing(Fn fn, std::vector<std::u16string>& texts) {
    TearDown();
    SetUp();
    StartSession();
    sim::FailAlways(fn);
    long long code = sim::RunToExit([] { ProgramEntry(); });
    for (const sim::BoxCall& box : sim::boxes) texts.push_back(box.text);
    return code;
  }
};

const std::u16string restartQuestion =
    u"Do you really want to restart? The contents of the log file will be lost! If you do want to restart, now "
    u"is your last chance to copy or move the log file to preserve its contents.";

TEST_F(FaultSweepTest, AllocationFailureAnywhereInASessionIsTheOutOfMemoryExit) {
  uint64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    StartSession();
    sim::FailNth(sim::Fn::HeapAlloc, k);
    long long code = sim::RunToExit([] { ProgramEntry(); });
    if (sim::heap.failedAllocs == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(sim::clipboard.text, u"\u00e9");  // the Sequences window found U+00E9 and copied it
      EXPECT_EQ(sim::processes.size(), 1u);  // the restart happened
      break;
    }
    ASSERT_EQ(code, 3);
    ASSERT_FALSE(sim::boxes.empty());
    EXPECT_EQ(sim::boxes.back().text, u"Out of memory, program will terminate.");
  }
  // The sweep went through the load of the default configuration, which
  // alone takes well over a hundred allocations.
  EXPECT_GT(k, 100u);
}

TEST_F(FaultSweepTest, EveryFailingCallHasItsDocumentedOutcome) {
  struct Case {
    sim::Fn fn;
    long long code;
    std::vector<std::u16string> boxes;  // texts, in order
  };
  const std::u16string restartFailed = u"Restart failed: couldn't create a new instance of the program.";
  const std::vector<std::string> denied = {"velmrc: access denied", "velmrc.txt: access denied",
                                           "C:\\VELM\\velmrc: access denied", "C:\\VELM\\velmrc.txt: access denied"};
  const std::vector<std::string> cutShort = {"velmrc: could not be read to its end", "velmrc.txt: not found",
                                             "C:\\VELM\\velmrc: not found", "C:\\VELM\\velmrc.txt: not found"};
  const Case cases[] = {
      {sim::Fn::HeapCreate, 3, {u"Cannot create heap, refusing to start."}},
      {sim::Fn::HeapAlloc, 3, {u"Out of memory, program will terminate."}},
      {sim::Fn::CommandLineToArgvW, 2, {u"CommandLineToArgvW failed. Cannot continue."}},
      {sim::Fn::LoadLibraryExW, 0, {restartQuestion}},
      // The log cannot be created, and neither can the configuration be read.
      {sim::Fn::CreateFileW, 2, {u"Failed to open the log file. Continuing without log.", UnreadableBox(denied)}},
      {sim::Fn::GetFileSizeEx, 2, {UnreadableBox(cutShort)}},
      // The log cannot look at what its file holds, so it is not taken.
      {sim::Fn::ReadFile, 2, {u"Failed to open the log file. Continuing without log.", UnreadableBox(cutShort)}},
      {sim::Fn::WriteFile, 0, {restartQuestion}},
      {sim::Fn::GetEnvironmentVariableW, 0, {restartQuestion}},
      {sim::Fn::GetModuleFileNameW, 0, {restartQuestion, restartFailed}},
      {sim::Fn::GetPriorityClass, 0, {restartQuestion}},
      {sim::Fn::CreateProcessW, 0, {restartQuestion, restartFailed}},
      {sim::Fn::CreateTimerQueueTimer, 2, {u"Failed to create a timer."}},
      {sim::Fn::SetWindowsHookExW, 2, {u"Failed to install the hook."}},
      {sim::Fn::RegisterClassExW, 2, {u"Failed to create the window."}},
      {sim::Fn::CreateWindowExW, 2, {u"Failed to create the window."}},
      {sim::Fn::ShellNotifyIconAdd, 2, {u"Failed to create tray icon."}},
      {sim::Fn::LoadMenuW, 0, {restartQuestion}},
      {sim::Fn::GetMenuItemInfoW, 0, {restartQuestion}},
      {sim::Fn::CreateDialogParamW, 0, {restartQuestion}},
      {sim::Fn::DialogBoxParamW, 0, {restartQuestion}},
      {sim::Fn::GetGUIThreadInfo, 0, {restartQuestion}},
      {sim::Fn::SendInput, 0, {restartQuestion}},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(sim::Fn::Count)) << "a new fault needs its row";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fn));
    std::vector<std::u16string> texts;
    EXPECT_EQ(RunSessionFailing(c.fn, texts), c.code);
    EXPECT_EQ(texts, c.boxes);
  }
}

TEST_F(FaultSweepTest, EveryFailingStartupCheckHasItsOutcome) {
  struct Case {
    sim::StartupFn fn;
    long long code;
    std::vector<std::u16string> boxes;  // texts, in order
  };
  const std::u16string noLog = u"Failed to open the log file. Continuing without log.";
  const Case cases[] = {
      // Without the file's identity the log could be the configuration: it
      // is not taken, and with no log there is no question before the restart.
      {sim::StartupFn::GetFileInformationByHandle, 0, {noLog}},
      // The old log cannot be written over from its start, so it is not
      // taken: no log, and no question before the restart.
      {sim::StartupFn::SetFilePointerEx, 0, {noLog}},
      // What is left of the old log cannot be cut: the log is written all
      // the same, and the cut is tried at every write.
      {sim::StartupFn::SetEndOfFile, 0, {restartQuestion}},
      // Without the mutex the service starts unchecked.
      {sim::StartupFn::CreateMutexW, 0, {restartQuestion}},
      {sim::StartupFn::WaitForSingleObject, 0, {restartQuestion}},
  };
  ASSERT_EQ(std::size(cases), static_cast<size_t>(sim::StartupFn::Count)) << "a new fault needs its row";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fn));
    std::vector<std::u16string> texts;
    EXPECT_EQ(RunSessionFailing(c.fn, texts), c.code);
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(sim::processes.size(), 1u) << "the session reached its restart";
  }
}

// A copy from the Sequences window that fails beeps and leaves the window
// open; the session goes on to its restart.
TEST_F(FaultSweepTest, EveryFailingCopyLeavesTheSessionGoing) {
  const sim::ClipboardFn fns[] = {sim::ClipboardFn::OpenClipboard, sim::ClipboardFn::SetClipboardData,
                                  sim::ClipboardFn::GlobalAlloc};
  ASSERT_EQ(std::size(fns), static_cast<size_t>(sim::ClipboardFn::Count)) << "a new fault needs its row";
  for (sim::ClipboardFn fn : fns) {
    SCOPED_TRACE(static_cast<int>(fn));
    std::vector<std::u16string> texts;
    EXPECT_EQ(RunSessionFailing(fn, texts), 0);
    EXPECT_EQ(texts, std::vector<std::u16string>{restartQuestion});
    EXPECT_FALSE(sim::clipboard.hasText);
    EXPECT_EQ(sim::globalBlocksHeld, 0);
    EXPECT_NE(std::find(sim::beeps.begin(), sim::beeps.end(), MB_ICONERROR), sim::beeps.end());
    EXPECT_EQ(sim::processes.size(), 1u) << "the session reached its restart";
  }
}

}  // namespace
