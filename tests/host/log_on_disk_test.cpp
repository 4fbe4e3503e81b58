// Whatever waits for the user (a message box, the error list) finds the log
// on disk up to that moment, so a session that ends or a process that is
// killed meanwhile leaves the whole log behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

class LogOnDiskTest : public ProgramTest {};

TEST_F(LogOnDiskTest, EverythingLoggedIsOnDiskWhileTheUserIsAsked) {
  struct Row {
    const char* why;
    const char* config;
    std::vector<std::string> argv;
    std::function<void()> arrange;
    bool atDialog;  // look while the error list is open rather than at the first box
    const char* lastLineAtThatMoment;
  };
  const char* const broken = ":14;\n+ 'a' : 'b';\n+ 'a' : 'c';\n";
  const Row rows[] = {
      {"the configuration-errors question", broken, {"velm.exe", "velm.log"}, [] {}, false,
       "[ERROR] In line 3:   note: sequence declared in line 2 shares prefix."},
      {"the error list", broken, {"velm.exe", "--only-read-config", "velm.log"}, [] { sim::boxAnswers = {IDYES}; },
       true, "[ERROR] In line 3:   note: sequence declared in line 2 shares prefix."},
      {"an error box", "+ 'a' : 'b';", {"velm.exe", "velm.log"}, [] {}, false,
       "[ERROR]   A line :5D; makes the menu key the compose key."},
      {"the already-running box", ":14; + 'a' : 'b';", {"velm.exe", "velm.log"},
       [] { sim::otherInstanceMutex = u"Local\\VELM.Instance"; }, false,
       "[ERROR] Message box: VELM is already running."},
      {"the restart question", ":14; + 'a' : 'b';", {"velm.exe", "velm.log"},
       [] {
         sim::boxAnswers = {IDNO};
         sim::script.push_back([] { PostMessageW(mainWindow, WM_COMMAND, IDM_RESTART, 0); });
       },
       false, "[INFO] Running message loop…"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    WriteWholeFile(Path("velmrc"), row.config);
    row.arrange();
    std::string onDisk = "(never asked)";
    auto look = [&] {
      if (onDisk == "(never asked)") onDisk = Log();
    };
    if (row.atDialog) {
      sim::onModalDialog = [&](HWND) { look(); };
    } else {
      sim::onMessageBox = [&](const sim::BoxCall&) { look(); };
    }
    Run(row.argv);
    std::vector<std::string> lines = LinesOf(onDisk);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), row.lastLineAtThatMoment);
    // Nothing was held back: after that moment only the exit was logged.
    std::vector<std::string> after = LinesOf(Log().substr(std::min(onDisk.size(), Log().size())));
    EXPECT_EQ(Log().compare(0, onDisk.size(), onDisk), 0);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].rfind("[INFO] Exiting process. Exit code: ", 0), 0u);
  }
}

}  // namespace
