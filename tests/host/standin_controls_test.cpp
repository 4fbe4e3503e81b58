// The stand-in's dialogs, controls, clipboard and case mapping model
// user32's and kernel32's documented behaviour; a model kinder than Windows
// hides faults, so its own rules are checked here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/sim.h"
#include "platform/win32.h"

namespace {

// A dialog procedure that records the commands it gets.
std::vector<WPARAM> commands;
// The tests hand this to every dialog they open, so commands gathers what all open dialogs report,
// in the order it arrives.
INT_PTR CALLBACK RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  // The low word of wParam is the control's id and the high word its notification code, so a whole
  // entry compares with MAKEWPARAM(502, EN_CHANGE).
  if (message == WM_COMMAND) commands.push_back(wParam);
  // TRUE for WM_INITDIALOG leaves the choice of the first focus to the dialog manager; FALSE for
  // the rest leaves them to its default handling.
  return message == WM_INITDIALOG;
}

class StandInControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    // The list is a global outside the simulation, so sim::Reset does not empty it and one test's
    // commands would show up in the next.
    commands.clear();
  }
  void TearDown() override { sim::Reset(); }
  // The Sequences template, opened while the program has the foreground.
  static HWND OpenSequences() {
    // A bare window of the program's thread is put in the foreground by hand, because a new dialog
    // takes the foreground only from the program itself.
    sim::Window w{};
    w.handle = sim::NewWindowHandle();
    w.alive = true;
    w.thread = sim::programThread;
    sim::windows.push_back(w);
    sim::foreground = w.handle;
    return CreateDialogParamW(nullptr, MAKEINTRESOURCEW(5000), nullptr, RecordingProc, 0);
  }
};

TEST_F(StandInControlsTest, ADialogTakesTheFocusToItsFirstTabStopAndTheForegroundOnlyFromTheProgram) {
  HWND dialog = OpenSequences();
  HWND field = GetDlgItem(dialog, 502);
  EXPECT_EQ(sim::foreground, dialog);
  EXPECT_EQ(GetFocus(), field);
  // Another program in the foreground keeps it.
  sim::Activate(sim::otherApplication);
  // GetFocus answers for the calling thread alone, so it gives null while another program's window
  // is active.
  EXPECT_EQ(GetFocus(), nullptr);
  HWND second = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(3000), nullptr, RecordingProc, 0);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(sim::foreground, sim::otherApplication);
  // Activated again, the dialog's focus comes back to its field.
  sim::Activate(dialog);
  EXPECT_EQ(GetFocus(), field);
}

TEST_F(StandInControlsTest, ASingleLineEditNotifiesEveryChangeAMultiLineOneNotOnWmSetText) {
  HWND dialog = OpenSequences();
  HWND field = GetDlgItem(dialog, 502);
  SetWindowTextW(field, u"ab");
  // The whole text arrives as one change, not one per character.
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(502, EN_CHANGE)}));
  // With the caret between a and b the text goes from "ab" to "axb", then back to "ab" and to "b"
  // with the two backspaces. That makes three changes, four with the one from SetWindowTextW.
  SendMessageW(field, EM_SETSEL, 1, 1);
  SendMessageW(field, WM_CHAR, u'x', 0);
  SendMessageW(field, WM_CHAR, 8, 0);
  SendMessageW(field, WM_CHAR, 8, 0);
  SendMessageW(field, WM_CHAR, 1, 0);  // a control character types nothing
  WCHAR text[8];
  EXPECT_EQ(GetWindowTextW(field, text, 8), 1);
  EXPECT_EQ(std::u16string(text), u"b");
  EXPECT_EQ(commands.size(), 4u);
  // The caret is at the start of "b" now, so c goes in front and fills the limit of two; d finds
  // no room and is dropped.
  SendMessageW(field, EM_LIMITTEXT, 2, 0);
  SendMessageW(field, WM_CHAR, u'c', 0);
  SendMessageW(field, WM_CHAR, u'd', 0);
  EXPECT_EQ(sim::FindWindow(field)->text, u"cb");

  commands.clear();
  HWND errors = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(4000), nullptr, RecordingProc, 0);
  SetWindowTextW(GetDlgItem(errors, 401), u"In line 1: ...");
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(sim::FindWindow(GetDlgItem(errors, 401))->text, u"In line 1: ...");
}

TEST_F(StandInControlsTest, AListBoxNotifiesOnlyWhatTheUserDoes) {
  HWND dialog = OpenSequences();
  HWND list = GetDlgItem(dialog, 503);
  for (const char16_t* row : {u"one", u"two", u"three"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  // Adding rows selects none of them.
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  // LB_SETCURSEL answers the new index but sends no LBN_SELCHANGE, since the program, not the
  // user, made the change.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), 1);
  EXPECT_TRUE(commands.empty());
  // The selection moves from row 1 to row 2, the last of three, which is the one change the list
  // reports.
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);  // already at the last row: no change
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(503, LBN_SELCHANGE)}));
  // Row 7 does not exist, so the call fails and row 2 stays selected.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  // -1 removes the selection and still answers LB_ERR.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  WCHAR text[8];
  // The answer is the length without the terminating NUL, 5 for "three", though the buffer needs
  // room for 6 units.
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 5);
  EXPECT_EQ(std::u16string(text), u"three");
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(text)), LB_ERR);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(StandInControlsTest, IsDialogMessageGivesTabEnterAndEscapeTheirDialogMeaning) {
  HWND dialog = OpenSequences();
  HWND field = GetDlgItem(dialog, 502);
  HWND list = GetDlgItem(dialog, 503);
  // Offers a key press to the dialog that owns the control, as a message loop does before
  // dispatching, and tells whether the dialog took it.
  auto key = [](HWND window, WPARAM vk) {
    MSG msg{window, WM_KEYDOWN, vk, 1, 0, {0, 0}, 0};
    return IsDialogMessageW(sim::FindWindow(window)->parent, &msg);
  };
  EXPECT_TRUE(key(field, VK_TAB));
  EXPECT_EQ(GetFocus(), list);
  // The list is the last tab stop, so Tab wraps round to the field.
  EXPECT_TRUE(key(list, VK_TAB));
  EXPECT_EQ(GetFocus(), field);
  EXPECT_TRUE(key(field, VK_RETURN));
  EXPECT_TRUE(key(list, VK_ESCAPE));
  // Enter and Escape arrive as bare ids, with a high word of 0, and Tab leaves no command at all.
  EXPECT_EQ(commands, (std::vector<WPARAM>{IDOK, IDCANCEL}));
  // A message of another window is none of the dialog's.
  MSG other{sim::otherApplication, WM_KEYDOWN, VK_RETURN, 1, 0, {0, 0}, 0};
  EXPECT_FALSE(IsDialogMessageW(dialog, &other));
  // A multi-line edit wants Enter for itself.
  commands.clear();
  HWND errors = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(4000), nullptr, RecordingProc, 0);
  // TRUE only means that the message was handled; the edit got the key, and no IDOK was sent.
  EXPECT_TRUE(key(GetDlgItem(errors, 401), VK_RETURN));
  EXPECT_TRUE(commands.empty());
}

TEST_F(StandInControlsTest, SizingAWindowSendsItsNewClientSizeOnce) {
  HWND dialog = OpenSequences();
  RECT before;
  ASSERT_TRUE(GetClientRect(dialog, &before));
  // MapDialogRect scales left by the horizontal and top by the vertical dialog unit, so a width
  // and a height put there come back in pixels.
  RECT units = {300, 212, 0, 0};
  MapDialogRect(dialog, &units);
  EXPECT_EQ(before.right, units.left);
  EXPECT_EQ(before.bottom, units.top);
  RECT frame;
  GetWindowRect(dialog, &frame);
  // SWP_NOMOVE makes the two zeros for the position count for nothing. The size is that of the
  // outer frame, whose borders stay the same, so 10 more pixels outside are 10 more inside.
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + 10, frame.bottom - frame.top, SWP_NOMOVE);
  RECT after;
  GetClientRect(dialog, &after);
  EXPECT_EQ(after.right, before.right + 10);
  EXPECT_EQ(after.bottom, before.bottom);
  // A control's client area is inside its edge.
  RECT list;
  GetClientRect(GetDlgItem(dialog, 503), &list);
  const RECT& placed = sim::FindWindow(GetDlgItem(dialog, 503))->rect;
  // The edge takes 2 pixels on each side, 4 of the width; a client rectangle starts at 0, so its
  // right is its width.
  EXPECT_EQ(list.right, placed.right - placed.left - 4);
}

TEST_F(StandInControlsTest, TheClipboardTakesDataOnlyOpenedAndEmptiedByAWindowAndKeepsIt) {
  HWND owner = sim::otherApplication;
  // Makes the movable block that CF_UNICODETEXT asks for, with the closing NUL included: "one"
  // takes (3 + 1) * 2 = 8 bytes.
  auto block = [](const std::u16string& text) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    WCHAR* p = static_cast<WCHAR*>(GlobalLock(memory));
    for (size_t i = 0; i <= text.size(); ++i) p[i] = i < text.size() ? text[i] : 0;
    GlobalUnlock(memory);
    return memory;
  };
  HGLOBAL first = block(u"one");
  // A refused block still belongs to the caller, which is why the same one can be offered again
  // below.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), nullptr) << "not open";
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(owner)) << "open already";
  // Emptying gives the clipboard to the window that opened it, here none, so the next call has no
  // owner to store for.
  EmptyClipboard();
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), nullptr) << "no window owns it";
  CloseClipboard();
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, first), first);
  CloseClipboard();
  EXPECT_EQ(sim::clipboard.text, u"one");
  EXPECT_EQ(sim::clipboard.owner, owner);
  // GlobalFree answers null on success and the handle itself on failure, so getting first back
  // means that it was not freed.
  EXPECT_EQ(GlobalFree(first), first) << "the clipboard's now";
  EXPECT_EQ(sim::globalBlocksHeld, 0);
  HGLOBAL second = block(u"two");
  // Only second counts as held: the block handed over has left the program's account.
  EXPECT_EQ(sim::globalBlocksHeld, 1);
  EXPECT_EQ(GlobalFree(second), nullptr);
  EXPECT_EQ(sim::globalBlocksHeld, 0);
}

TEST_F(StandInControlsTest, InvariantUpperCaseMapsUnitForUnit) {
  struct Row {
    std::u16string from;
    std::u16string to;
  };
  const Row rows[] = {
      {u"abc\u00e9", u"ABC\u00c9"},       {u"\u00df\u0131i", u"\u00dfII"},  // no ß to SS; dotless i to I
      {u"\u03b1\u0436", u"\u0391\u0416"},                                   // Greek, Cyrillic
      {u"\U00010428", u"\U00010400"},                                       // an astral letter
      {u"\xd801 x", u"\xd801 X"},                                           // a lone surrogate stays
      {u"1+\u20ac", u"1+\u20ac"},
  };
  // The astral letter is a surrogate pair, D801 DC28 to D801 DC00, so it counts as two units on
  // both sides.
  for (const Row& row : rows) {
    WCHAR out[16] = {};
    int n =
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, row.from.data(), static_cast<int>(row.from.size()), out, 16);
    // The source length is given without a NUL, so the result has none either and n is exactly the
    // number of units.
    EXPECT_EQ(n, static_cast<int>(row.to.size()));
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), row.to);
  }
  // Asked for the size, and with the source's NUL counted.
  EXPECT_EQ(LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, u"ab", -1, nullptr, 0), 3);
}

}  // namespace
