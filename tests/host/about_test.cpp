// The About dialog: opening it modeless from the template, and closing it by
// OK or the close box while every other message is left to the system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "log/log.h"
#include "shell/about.h"
#include "support/program.h"

namespace {

const char* const destroying = "[INFO] Destroying the about dialog.";

class AboutTest : public ProgramTest {
 protected:
  // OnlyOkAndCloseAreHandled also calls this between its cases, so whatever a test relies on, such
  // as the instance handle and the open log, is set up here.
  void SetUp() override {
    ProgramTest::SetUp();
    programInstance = GetModuleHandleW(nullptr);
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
  }
  // The log lines written so far.
  std::vector<std::string> Lines() { return LinesOf(std::string(logger.buffer, logger.fill)); }
  size_t LinesEqualTo(const std::string& line) {
    size_t n = 0;
    // The comparison adds 1 for an equal line and 0 otherwise; the whole line must match, level
    // prefix included.
    for (const std::string& l : Lines()) n += l == line;
    return n;
  }
  HWND Open() {
    size_t before = sim::dialogCalls.size();
    ShowAboutDialog();
    // ASSERT_ macros need a function that returns void, so this only records the failure, and the
    // next line guards against an empty list.
    EXPECT_EQ(sim::dialogCalls.size(), before + 1);
    return sim::dialogCalls.empty() ? nullptr : sim::dialogCalls.back().dialog;
  }
  // False both for a handle the simulation does not know and for a window already destroyed.
  static bool Alive(HWND dialog) {
    sim::Window* w = sim::FindWindow(dialog);
    return w != nullptr && w->alive;
  }
};

TEST_F(AboutTest, OpensTheTemplateModelessWithoutOwnerAndLogsTheHandle) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const sim::DialogCall& call = sim::dialogCalls.back();
  EXPECT_FALSE(call.modal);
  EXPECT_EQ(call.instance, programInstance);
  EXPECT_EQ(call.templateNumber, 3000);
  EXPECT_EQ(call.owner, nullptr);
  EXPECT_EQ(call.proc, &AboutDialogProc);
  EXPECT_EQ(call.init, 0);
  EXPECT_TRUE(Alive(dialog));
  // Comparing the whole list also proves that nothing else was logged. The handle appears in
  // decimal.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "[INFO] Creating about dialog…",
                         "[INFO] …result: " + std::to_string(reinterpret_cast<uint64_t>(dialog)),
                     }));
}

TEST_F(AboutTest, FailedCreationIsOnlyLoggedWithResultZero) {
  // Makes the first CreateDialogParamW call fail; the user sees no message box, and there is no
  // window to destroy.
  sim::FailNth(sim::Fn::CreateDialogParamW, 1);
  ShowAboutDialog();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"[INFO] Creating about dialog…", "[INFO] …result: 0"}));
  EXPECT_TRUE(sim::boxes.empty());
  EXPECT_FALSE(sim::Called("DestroyWindow"));
}

TEST_F(AboutTest, WithoutTheInfoLevelTheDialogStillOpensAndNothingIsLogged) {
  // Clears just the Info bit and leaves the other levels on.
  logger.levelMask = 15 & ~static_cast<int32_t>(LogLevel::Info);
  HWND dialog = Open();
  EXPECT_TRUE(Alive(dialog));
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_FALSE(Alive(dialog));
  // Checked after closing, so it covers the lines for opening and for destroying.
  EXPECT_EQ(logger.fill, 0u);
}

TEST_F(AboutTest, TwoDialogsCloseIndependentlyByOkAndByTheCloseBox) {
  HWND first = Open();
  HWND second = Open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_TRUE(Alive(first) && Alive(second));
  EXPECT_EQ(LinesEqualTo("[INFO] Creating about dialog…"), 2u);

  // OK: the button's identifier in the low word, BN_CLICKED (0) above it.
  EXPECT_EQ(SendMessageW(second, WM_COMMAND, 305, 0), TRUE);
  // The dialog opened last goes first while the other lives on, which shows that the procedure
  // acts on the handle it is given.
  EXPECT_FALSE(Alive(second));
  EXPECT_TRUE(Alive(first));
  EXPECT_EQ(LinesEqualTo(destroying), 1u);

  EXPECT_EQ(SendMessageW(first, WM_CLOSE, 0, 0), TRUE);
  EXPECT_FALSE(Alive(first));
  EXPECT_EQ(LinesEqualTo(destroying), 2u);
  EXPECT_EQ(sim::CallCount("DestroyWindow"), 2u);
  EXPECT_EQ(Lines().back(), destroying);
}

TEST_F(AboutTest, OnlyOkAndCloseAreHandled) {
  struct Case {
    UINT message;
    WPARAM wParam;
    bool closes;
    const char* why;
  };
  // The identifier is the low word of wParam: (1 << 16) | 305 = 65841 still names control 305,
  // while 305 << 16 has a low word of 0.
  const Case cases[] = {
      {WM_COMMAND, 305, true, "OK clicked"},
      {WM_COMMAND, (1u << 16) | 305, true, "any notification from the OK button"},
      {WM_COMMAND, (WPARAM{1} << 32) | 305, true, "only the low 16 bits name the control"},
      {WM_CLOSE, 0, true, "the close box"},
      {WM_COMMAND, IDOK, false, "Enter has no dialog meaning here"},
      {WM_COMMAND, IDCANCEL, false, "nor has Esc"},
      {WM_COMMAND, 304, false, "another control"},
      {WM_COMMAND, 305u << 16, false, "305 in the notification word only"},
      {WM_COMMAND, (1u << 16) | 306, false, "another identifier with a notification"},
      {WM_INITDIALOG, 0, false, "left to the default handling"},
      {WM_DESTROY, 0, false, "nothing to release"},
      {0x000F, 0, false, "painting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Starts each case with a fresh fixture, since the line counts below expect a log that holds
    // this case alone. The framework's own TearDown then ends the last one.
    TearDown();
    SetUp();
    HWND dialog = Open();
    // Taken after opening, so that only calls made while handling the message count.
    size_t destroyCalls = sim::CallCount("DestroyWindow");
    // The procedure is called directly to see its own answer: TRUE means handled, FALSE leaves the
    // message to the system.
    EXPECT_EQ(AboutDialogProc(dialog, c.message, c.wParam, 0), c.closes ? TRUE : FALSE);
    EXPECT_EQ(Alive(dialog), !c.closes);
    EXPECT_EQ(sim::CallCount("DestroyWindow"), destroyCalls + (c.closes ? 1 : 0));
    EXPECT_EQ(LinesEqualTo(destroying), c.closes ? 1u : 0u);
  }
}

}  // namespace
