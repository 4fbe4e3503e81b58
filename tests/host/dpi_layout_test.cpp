// The About box and the error list at 100%, 150% and 200%: the system's
// message font at the window's dpi in every control, the template's places
// in dialog units of that font, the program's icon at the large icon's
// size, and all of it again when the window moves to a monitor of another
// dpi; the fonts and icons made go when the window does.
#include <gtest/gtest.h>

#include "../../res/resource.h"
#include "app/entry.h"
#include "config/error_report.h"
#include "config/parser.h"
#include "log/log.h"
#include "shell/about.h"
#include "support/program.h"

namespace {

struct DpiRow {
  int dpi;
  LONG fontHeight;  // the message font's lfHeight: 9 points
  RECT ok;          // the About box's OK button: 227, 52, 35 by 14 units
  POINT about;      // its client size: 270 by 73 units
  int icon;         // SM_CXICON at the dpi
  POINT errors;     // the error list's client size: 330 by 200 units
};
// Base units 7 by 15 pixels at 96 dpi, 10 by 22 at 144, 14 by 30 at 192.
const DpiRow dpiRows[] = {
    {96, -12, {397, 98, 458, 124}, {473, 137}, 32, {578, 375}},
    {144, -18, {568, 143, 656, 182}, {675, 201}, 48, {825, 550}},
    {192, -24, {795, 195, 918, 248}, {945, 274}, 64, {1155, 750}},
};

class DpiLayoutTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    programInstance = GetModuleHandleW(nullptr);
    privateHeap = sim::PrivateHeapHandle();
  }
  static LONG FontHeight(HWND window) {
    const LOGFONTW* font = sim::FontOf(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    return font != nullptr ? font->lfHeight : 0;
  }
  static POINT ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return POINT{client.right, client.bottom};
  }
  static void ExpectAbout(HWND dialog, const DpiRow& row) {
    for (int id : {IDC_ABOUT_TITLE, IDC_ABOUT_OK, IDC_ABOUT_NOTICE, IDC_ABOUT_VERSION}) {
      EXPECT_EQ(FontHeight(GetDlgItem(dialog, id)), row.fontHeight) << id;
    }
    const RECT& ok = sim::FindWindow(GetDlgItem(dialog, IDC_ABOUT_OK))->rect;
    EXPECT_EQ(ok.left, row.ok.left);
    EXPECT_EQ(ok.top, row.ok.top);
    EXPECT_EQ(ok.right, row.ok.right);
    EXPECT_EQ(ok.bottom, row.ok.bottom);
    EXPECT_EQ(ClientSize(dialog).x, row.about.x);
    EXPECT_EQ(ClientSize(dialog).y, row.about.y);
    HICON icon = reinterpret_cast<HICON>(SendMessageW(GetDlgItem(dialog, IDC_ABOUT_ICON), STM_GETICON, 0, 0));
    EXPECT_EQ(sim::ImageOf(icon).resource, IDI_APP);
    EXPECT_EQ(sim::ImageOf(icon).size, row.icon);
  }
};

TEST_F(DpiLayoutTest, TheAboutBoxIsLaidOutInTheMessageFontAtItsDpi) {
  for (const DpiRow& row : dpiRows) {
    SCOPED_TRACE(row.dpi);
    sim::dpi = row.dpi;
    ShowAboutDialog();
    HWND dialog = sim::dialogCalls.back().dialog;
    ASSERT_NE(dialog, nullptr);
    ExpectAbout(dialog, row);
    EXPECT_EQ(sim::FontsHeld(), 1);
    EXPECT_EQ(sim::IconsHeld(), 1);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(sim::FontsHeld(), 0);
    EXPECT_EQ(sim::IconsHeld(), 0);
  }
}

// Moved from 100% to 200% and on to 150%: the suggested size first, then
// the font and the places of the new dpi; one font and one icon held.
TEST_F(DpiLayoutTest, TheAboutBoxFollowsAMoveToAnotherDpi) {
  ShowAboutDialog();
  HWND dialog = sim::dialogCalls.back().dialog;
  ASSERT_NE(dialog, nullptr);
  for (const DpiRow& row : {dpiRows[2], dpiRows[1], dpiRows[0]}) {
    SCOPED_TRACE(row.dpi);
    sim::MoveToDpi(dialog, row.dpi);
    ExpectAbout(dialog, row);
    EXPECT_EQ(sim::FontsHeld(), 1);
    EXPECT_EQ(sim::IconsHeld(), 1);
  }
  SendMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_EQ(sim::FontsHeld(), 0);
  EXPECT_EQ(sim::IconsHeld(), 0);
}

// Without the calls that take a dpi (older than Windows 10 1607, which the
// program refuses anyway) the dialog still opens, in the system's font.
TEST_F(DpiLayoutTest, WithoutTheDpiCallsTheSystemsFontIsUsed) {
  sim::dpiExports = false;
  sim::dpi = 144;
  ShowAboutDialog();
  HWND dialog = sim::dialogCalls.back().dialog;
  ASSERT_NE(dialog, nullptr);
  ExpectAbout(dialog, dpiRows[1]);
}

TEST_F(DpiLayoutTest, TheErrorListIsLaidOutInTheMessageFontAtItsDpi) {
  std::string text = ";\n";
  ConfigParser parser{};
  ComposeTable table{};
  const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
  ParseConfiguration(parser, start, start + text.size(), table);
  for (const DpiRow& row : dpiRows) {
    SCOPED_TRACE(row.dpi);
    sim::dpi = row.dpi;
    sim::boxAnswers.push_back(IDYES);
    sim::onModalDialog = [&](HWND dialog) {
      HWND edit = GetDlgItem(dialog, IDC_ERROR_TEXT);
      EXPECT_EQ(FontHeight(edit), row.fontHeight);
      EXPECT_EQ(ClientSize(dialog).x, row.errors.x);
      EXPECT_EQ(ClientSize(dialog).y, row.errors.y);
      EXPECT_EQ(ClientSize(edit).x + 4, row.errors.x) << "the text fills the client area, its edge inside";
      // To a monitor at 100%: the font of that dpi.
      sim::MoveToDpi(dialog, 96);
      EXPECT_EQ(FontHeight(edit), -12);
      EXPECT_EQ(sim::FontsHeld(), 1);
      SendMessageW(dialog, WM_CLOSE, 0, 0);
    };
    ShowConfigErrors(parser.errors);
    parser.errors.size = 0;
    AppendText(parser.errors, WIDE("In line 1: unexpected token, expected declaration.\r\n"));
    EXPECT_EQ(sim::FontsHeld(), 0);
  }
  ReleaseConfigParser(parser);
  ReleaseTable(table);
}

}  // namespace
