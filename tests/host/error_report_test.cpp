// The report of configuration errors: the question box, the error-list
// dialog and its procedure, and the text rendering of the host program.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "../../res/resource.h"
#include "app/memory.h"
#include "compose/table.h"
#include "config/error_report.h"
#include "config/parser.h"
#include "log/log.h"
#include "support/program.h"

namespace {

const char16_t* const question = u"Errors in the configuration detected, do you want to see the error list?";
const std::u16string expectedText =
    u"In line 1: unexpected token, expected declaration.\r\n"
    u"In line 3: malformed UTF-8 character detected\r\n"
    u"In line 5: expected a semicolon.\r\n";  // at the end, after the last LF

class ErrorReportTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    text = ";\n:14;\n+'a':\"\xC3\";\n:15\n";
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    ParseConfiguration(parser, start, start + text.size(), table);
    ASSERT_FALSE(parser.ok);
    ASSERT_EQ(std::u16string(parser.errors.start, parser.errors.start + parser.errors.size), expectedText);
  }
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  // The dialog window ShowConfigErrors opened, or null.
  const sim::Window* Dialog() const {
    for (const sim::Window& w : sim::windows) {
      if (w.className == u"#32770") return &w;
    }
    return nullptr;
  }
  const sim::Window* ChildOf(HWND dialog, int id) const {
    for (const sim::Window& w : sim::windows) {
      if (w.parent == dialog && w.id == id) return &w;
    }
    return nullptr;
  }

  std::string text;
  ConfigParser parser{};
  ComposeTable table{};
};

void ExpectQuestionBox() {
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].owner, nullptr);
  EXPECT_EQ(sim::boxes[0].text, question);
  EXPECT_EQ(sim::boxes[0].caption, u"VELM");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR | MB_YESNO);
}

TEST_F(ErrorReportTest, NoShowsNothingMoreAndTheQuestionIsNotLogged) {
  ASSERT_TRUE(LogOpen(u"report.log", 15));
  sim::boxAnswers = {IDNO};
  ShowConfigErrors(parser.errors);
  LogClose();
  ExpectQuestionBox();
  EXPECT_FALSE(sim::Called("DialogBoxParamW"));
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_EQ(ReadWholeFile(Path("report.log")), "");
  // The text is NUL-terminated all the same.
  ASSERT_EQ(parser.errors.size, expectedText.size() + 1);
  EXPECT_EQ(parser.errors.start[expectedText.size()], 0);
}

TEST_F(ErrorReportTest, YesShowsTheWholeListInTheDialogUntilItIsClosed) {
  std::u16string shownWhileOpen;
  bool endedWhileOpen = true;
  sim::onModalDialog = [&](HWND dialog) {
    const sim::Window* edit = ChildOf(dialog, IDC_ERROR_TEXT);
    ASSERT_NE(edit, nullptr);
    shownWhileOpen = edit->text;
    endedWhileOpen = sim::FindWindow(dialog)->ended;
  };
  ShowConfigErrors(parser.errors);
  ExpectQuestionBox();
  EXPECT_EQ(sim::CallCount("DialogBoxParamW"), 1u);
  const sim::Window* dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->dialogTemplate, IDD_ERRORS);
  EXPECT_EQ(dialog->parent, nullptr);
  // Every line in the order found, each ended by CR LF: an empty line
  // follows the last one.
  EXPECT_EQ(shownWhileOpen, expectedText);
  EXPECT_FALSE(endedWhileOpen);
  // The stand-in closes it with WM_CLOSE, as the caption's close box does.
  EXPECT_TRUE(dialog->ended);
  EXPECT_EQ(dialog->result, 0);
  EXPECT_FALSE(dialog->alive);
  // The dialog only borrowed the text.
  EXPECT_EQ(parser.errors.size, expectedText.size() + 1);
}

TEST_F(ErrorReportTest, TheEditControlFollowsTheClientArea) {
  // The kinds of WM_SIZE: restored, minimized, maximized.
  const WPARAM restored = 0, minimized = 1, maximized = 2;
  struct Step {
    WPARAM kind;
    int width;
    int height;
  };
  const Step steps[] = {
      {restored, 500, 300}, {maximized, 1920, 1040}, {minimized, 0, 0}, {restored, 500, 300}};
  std::vector<RECT> rects;
  std::vector<INT_PTR> answers;
  sim::onModalDialog = [&](HWND dialog) {
    HWND edit = GetDlgItem(dialog, IDC_ERROR_TEXT);
    for (const Step& s : steps) {
      LPARAM size = static_cast<LPARAM>((static_cast<uint32_t>(s.height) << 16) | static_cast<uint32_t>(s.width));
      answers.push_back(ErrorListDialogProc(dialog, WM_SIZE, s.kind, size));
      rects.push_back(sim::FindWindow(edit)->rect);
    }
  };
  ShowConfigErrors(parser.errors);
  ASSERT_EQ(rects.size(), 4u);
  for (size_t i = 0; i < rects.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i], TRUE);
    EXPECT_EQ(rects[i].left, 0);
    EXPECT_EQ(rects[i].top, 0);
    EXPECT_EQ(rects[i].right, steps[i].width);
    EXPECT_EQ(rects[i].bottom, steps[i].height);
  }
}

TEST_F(ErrorReportTest, TheTextIsDrawnOnTheWindowColour) {
  INT_PTR brush = 0;
  sim::onModalDialog = [&](HWND dialog) {
    HDC dc = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x4D2));
    brush = ErrorListDialogProc(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ERROR_TEXT)));
  };
  ShowConfigErrors(parser.errors);
  EXPECT_EQ(brush, reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_NE(brush, 0);
  EXPECT_EQ(sim::bkMode, TRANSPARENT);
  EXPECT_EQ(sim::bkColor, GetSysColor(COLOR_WINDOW));
}

// Escape and Enter arrive as WM_COMMAND, which the dialog leaves alone: only
// WM_CLOSE ends it.
TEST_F(ErrorReportTest, OnlyCloseEndsTheDialog) {
  struct Message {
    UINT message;
    WPARAM wParam;
  };
  const Message ignored[] = {{WM_COMMAND, IDCANCEL}, {WM_COMMAND, IDOK}, {WM_KEYDOWN, VK_ESCAPE}, {WM_TIMER, 1}};
  std::vector<INT_PTR> answers;
  bool endedBeforeClose = true;
  INT_PTR closeAnswer = 0;
  sim::onModalDialog = [&](HWND dialog) {
    for (const Message& m : ignored) answers.push_back(ErrorListDialogProc(dialog, m.message, m.wParam, 0));
    endedBeforeClose = sim::FindWindow(dialog)->ended;
    closeAnswer = ErrorListDialogProc(dialog, WM_CLOSE, 0, 0);
  };
  ShowConfigErrors(parser.errors);
  EXPECT_EQ(answers, std::vector<INT_PTR>(4, FALSE));
  EXPECT_FALSE(endedBeforeClose);
  EXPECT_EQ(closeAnswer, TRUE);
  EXPECT_EQ(sim::CallCount("EndDialog"), 1u);
  EXPECT_EQ(Dialog()->result, 0);
}

TEST_F(ErrorReportTest, ADialogThatCannotBeCreatedEndsTheReportQuietly) {
  sim::FailAlways(sim::Fn::DialogBoxParamW);
  ShowConfigErrors(parser.errors);
  ExpectQuestionBox();
  EXPECT_EQ(sim::CallCount("DialogBoxParamW"), 1u);
  EXPECT_EQ(Dialog(), nullptr);
}

// The host program renders the box on standard error and the dialog's text
// on standard output, so that a script sees the error lines.
TEST_F(ErrorReportTest, TheHostProgramPrintsTheQuestionAndTheList) {
  struct Case {
    int answer;
    std::string out;
  };
  // Printed with LF line ends, for terminals and pipes.
  const Case cases[] = {{IDYES,
                         "In line 1: unexpected token, expected declaration.\n"
                         "In line 3: malformed UTF-8 character detected\n"
                         "In line 5: expected a semicolon.\n"},
                        {IDNO, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    sim::ResetUser();
    sim::printBoxes = true;
    sim::boxAnswers = {c.answer};
    parser.errors.size = expectedText.size();  // drop the NUL of an earlier report
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ShowConfigErrors(parser.errors);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "VELM: " + sim::Utf8(question) + "\n");
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
