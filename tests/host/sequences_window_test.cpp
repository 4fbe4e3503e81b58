// The Sequences window in the running program: opened from the tray menu,
// its rows, the filter typed at the keyboard, the list's keys, copying to
// the clipboard by Enter and by double-click and when the clipboard fails,
// closing, one instance, its size and layout at two dpis, composing while it
// is open, and the memory it takes and gives back.
#include "shell/sequences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "log/log.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

using Lines = std::vector<std::string>;
using Step = std::function<void()>;

// Sequences with single, astral and many-unit results; a result with a tab.
const std::vector<std::pair<std::u16string, std::u16string>> sequences = {
    {u"ae", u"\u00e6"}, {u"sm", u"\U0001F600"}, {u"ssh", u"\u00af\\_(\u30c4)_/\u00af"},
    {u"o/", u"\u00f8"}, {u"E=", u"\u20ac"},     {u"ta", u"a\tb"},
};
const std::u16string allRows =
    u"> E=\t\u20ac\tU+20AC\n"
    u"ae\t\u00e6\tU+00E6\n"
    u"o/\t\u00f8\tU+00F8\n"
    u"sm\t\U0001F600\tU+1F600\n"
    u"ssh\t\u00af\\_(\u30c4)_/\u00af\tU+00AF U+005C U+005F U+0028 U+30C4 U+0029 U+005F U+002F U+00AF\n"
    u"ta\ta U+0009 b\tU+0061 U+0009 U+0062\n";

// The keys of the keyboard the tests press by place.
constexpr DWORD downArrow = 0x50, upArrow = 0x48, pageDown = 0x51, menuKey = 0x5D;

class SequencesWindowTest : public ProgramTest {
 protected:
  // A configuration of these sequences, each unit as its code point.
  void SetUp() override {
    ProgramTest::SetUp();
    std::string text = ":5D;\n";
    for (const auto& [keys, result] : sequences) {
      text += "+";
      for (char16_t unit : keys) text += " " + Hex(unit);
      text += " :";
      for (size_t i = 0; i < result.size(); ++i) {
        uint32_t c = result[i];
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (result[++i] - 0xDC00);
        text += " " + Hex(c);
      }
      text += ";\n";
    }
    WriteWholeFile("velmrc", text);
  }
  static std::string Hex(uint32_t c) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%X", c);
    return buffer;
  }

  // Runs the program with the log; the steps run one by one whenever the
  // message loop waits, then it ends.
  void RunSteps(std::vector<Step> steps) {
    for (Step& step : steps) sim::script.push_back(step);
    EXPECT_EQ(Run({"velm.exe", "velm.log"}), static_cast<long long>(sim::scriptEndCode));
  }

  // The user opens the window from the tray menu.
  static Step Choose(UINT command) {
    return [command] {
      sim::menuChoice = command;
      PostMessageW(mainWindow, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP);
    };
  }
  static Step Open() { return Choose(IDM_SEQUENCES); }
  static Step Type(const std::string& text) {
    return [text] { EXPECT_TRUE(sim::TypeKeys(text)) << text; };
  }
  static Step Tap(DWORD scanCode, bool extended = true) {
    return [scanCode, extended] { sim::Tap(scanCode, extended); };
  }

  static HWND Control(int id) { return GetDlgItem(sequencesWindow, id); }
  static std::u16string Rows() { return sim::ListText(Control(IDC_SEQUENCES_LIST)); }
  static std::u16string TextOf(int id) { return sim::FindWindow(Control(id))->text; }
  static int Selection() { return sim::ListBoxOf(Control(IDC_SEQUENCES_LIST))->selection; }
  static bool Open(HWND dialog) {
    sim::Window* w = sim::FindWindow(dialog);
    return w != nullptr && w->alive;
  }
  static int Width(HWND window) { return sim::FindWindow(window)->rect.right - sim::FindWindow(window)->rect.left; }
  static int Height(HWND window) { return sim::FindWindow(window)->rect.bottom - sim::FindWindow(window)->rect.top; }
  // The rows the list box shows whole.
  static int VisibleRows() {
    RECT client;
    EXPECT_TRUE(GetClientRect(Control(IDC_SEQUENCES_LIST), &client));
    return client.bottom / static_cast<int>(SendMessageW(Control(IDC_SEQUENCES_LIST), LB_GETITEMHEIGHT, 0, 0));
  }
  // The log lines after the message loop started, none of the hook's.
  Lines LinesAfterStart() {
    LogFlush();
    Lines all = LinesOf(Log());
    Lines after;
    bool running = false;
    for (const std::string& line : all) {
      if (running && line.rfind("[HOOK] ", 0) != 0) after.push_back(line);
      running = running || line == "[INFO] Running message loop…";
    }
    return after;
  }
};

TEST_F(SequencesWindowTest, OpensFromTheMenuWithEveryRowAndTheFocusInTheFilter) {
  HWND dialog = nullptr;
  RunSteps({Open(), [&] {
              dialog = sequencesWindow;
              ASSERT_NE(dialog, nullptr);
              ASSERT_EQ(sim::dialogCalls.size(), 1u);
              const sim::DialogCall& call = sim::dialogCalls[0];
              EXPECT_FALSE(call.modal);
              EXPECT_EQ(call.templateNumber, IDD_SEQUENCES);
              EXPECT_EQ(call.owner, nullptr);
              EXPECT_EQ(call.dialog, dialog);
              EXPECT_EQ(sim::foreground, dialog);
              EXPECT_EQ(sim::FocusedWindow(), Control(IDC_SEQUENCES_FILTER));
              EXPECT_EQ(Rows(), allRows);
              EXPECT_EQ(TextOf(IDC_SEQUENCES_COUNT), u"6 of 6 sequences");
              EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), u"");
              EXPECT_EQ(sim::ListBoxOf(Control(IDC_SEQUENCES_LIST))->tabStops, (std::vector<int>{64, 136}));
              EXPECT_TRUE(sim::ListBoxOf(Control(IDC_SEQUENCES_LIST))->redraw);
            }});
  EXPECT_EQ(LinesAfterStart(), (Lines{"[INFO] Tray icon clicked, showing popup menu.", "[INFO] Loading the menu…",
                                      LinesAfterStart()[2], "[INFO] Opening the sequences window…",
                                      "[INFO] …result: " + std::to_string(reinterpret_cast<uint64_t>(dialog)),
                                      "[INFO] Exiting process. Exit code: " + std::to_string(sim::scriptEndCode)}));
}

// Every key reaches the filter through the message loop, and the list
// follows each one at once.
TEST_F(SequencesWindowTest, TypingInTheFilterNarrowsTheListAtOnce) {
  struct Row {
    const char* why;
    std::string keys;
    std::u16string filter;
    std::u16string rows;
    std::u16string count;
  };
  const Row rows[] = {
      {"a letter of sequences", "s", u"s",
       u"> sm\t\U0001F600\tU+1F600\nssh\t\u00af\\_(\u30c4)_/\u00af\tU+00AF U+005C "
       u"U+005F U+0028 U+30C4 U+0029 U+005F U+002F U+00AF\n",
       u"2 of 6 sequences"},
      {"a capital finds small letters", "SH", u"SH",
       u"> ssh\t\u00af\\_(\u30c4)_/\u00af\tU+00AF U+005C U+005F U+0028 U+30C4 U+0029 U+005F U+002F U+00AF\n",
       u"1 of 6 sequences"},
      {"a code point", "U+F8", u"U+F8", u"> o/\t\u00f8\tU+00F8\n", u"1 of 6 sequences"},
      {"a result's text", "a", u"a", u"> ae\t\u00e6\tU+00E6\nta\ta U+0009 b\tU+0061 U+0009 U+0062\n",
       u"2 of 6 sequences"},
      {"nothing matches", "q", u"q", u"", u"0 of 6 sequences"},
      {"backspace widens the list again", "q\b", u"", allRows, u"6 of 6 sequences"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    RunSteps({Open(), Type(row.keys), [&] {
                EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), row.filter);
                EXPECT_EQ(Rows(), row.rows);
                EXPECT_EQ(TextOf(IDC_SEQUENCES_COUNT), row.count);
                EXPECT_TRUE(sim::ListBoxOf(Control(IDC_SEQUENCES_LIST))->redraw);
              }});
  }
}

TEST_F(SequencesWindowTest, ArrowAndPageKeysMoveInTheListWhileTheFilterKeepsTheFocus) {
  std::vector<int> selections;
  auto note = [&] { selections.push_back(Selection()); };
  RunSteps({Open(), Tap(downArrow), note, Tap(downArrow), note, Tap(upArrow), note, Tap(pageDown), note, [&] {
              EXPECT_EQ(sim::FocusedWindow(), Control(IDC_SEQUENCES_FILTER));
              EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), u"");
            }});
  // Six rows fit in the list: a page down goes to the last one.
  EXPECT_EQ(selections, (std::vector<int>{1, 2, 1, 5}));
}

TEST_F(SequencesWindowTest, EnterCopiesTheSelectedResultAndClosesTheWindow) {
  struct Row {
    const char* why;
    std::vector<Step> select;
    std::u16string copied;
  };
  const Row rows[] = {
      {"the first row, selected as the window opens", {}, u"\u20ac"},
      {"an astral result, after moving down", {Tap(downArrow), Tap(downArrow), Tap(downArrow)}, u"\U0001F600"},
      {"a result of many units, found by the filter", {Type("ssh")}, u"\u00af\\_(\u30c4)_/\u00af"},
      {"a result holding a tab", {Type("ta")}, u"a\tb"},
      {"Enter with the focus in the list", {Type("\t"), Tap(downArrow)}, u"\u00e6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    HWND dialog = nullptr;
    std::vector<Step> steps = {Open(), [&] { dialog = sequencesWindow; }};
    steps.insert(steps.end(), row.select.begin(), row.select.end());
    steps.push_back(Type("\r"));
    steps.push_back([&] {
      EXPECT_FALSE(Open(dialog));
      EXPECT_EQ(sequencesWindow, nullptr);
      EXPECT_TRUE(sim::clipboard.hasText);
      EXPECT_EQ(sim::Utf8(sim::clipboard.text), sim::Utf8(row.copied));
      EXPECT_EQ(sim::clipboard.owner, mainWindow);
      EXPECT_FALSE(sim::clipboard.open);
      EXPECT_EQ(sim::globalBlocksHeld, 0);
      EXPECT_TRUE(sim::beeps.empty());
    });
    RunSteps(steps);
    Lines lines = LinesAfterStart();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.end()[-2], "[INFO] Closing the sequences window.");
  }
}

TEST_F(SequencesWindowTest, ADoubleClickCopiesTheRowClicked) {
  RunSteps({Open(), [] {
              HWND list = Control(IDC_SEQUENCES_LIST);
              int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
              SendMessageW(list, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 2 * row + 3));
              SendMessageW(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 2 * row + 3));
              EXPECT_EQ(sequencesWindow, nullptr);
              EXPECT_EQ(sim::clipboard.text, u"\u00f8");
            }});
}

TEST_F(SequencesWindowTest, EscapeAndTheCloseBoxCloseWithoutCopying) {
  for (Step close : {Type("\x1b"), Step([] { SendMessageW(sequencesWindow, WM_CLOSE, 0, 0); })}) {
    TearDown();
    SetUp();
    HWND dialog = nullptr;
    RunSteps({Open(), [&] { dialog = sequencesWindow; }, close,
              [&] {
                EXPECT_FALSE(Open(dialog));
                EXPECT_EQ(sequencesWindow, nullptr);
                EXPECT_EQ(sim::clipboard.changes, 0u);
                EXPECT_FALSE(sim::Called("OpenClipboard"));
              }});
    EXPECT_EQ(LinesAfterStart().end()[-2], "[INFO] Closing the sequences window.");
  }
}

TEST_F(SequencesWindowTest, EnterWithoutARowKeepsTheWindowOpen) {
  RunSteps({Open(), Type("zz\r"), [] {
              EXPECT_NE(sequencesWindow, nullptr);
              EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), u"zz");
              EXPECT_FALSE(sim::Called("OpenClipboard"));
              EXPECT_TRUE(sim::beeps.empty());
            }});
}

// With code point entry on, its rule is the first row, selected when the
// window opens: Enter copies nothing and keeps the window open.
TEST_F(SequencesWindowTest, TheCodePointRuleComesFirstAndHasNothingToCopy) {
  std::string text = ReadWholeFile(Path("velmrc"));
  WriteWholeFile("velmrc", text + "codepoint \"u\";\n");
  RunSteps({Open(), [] {
              std::u16string rows = Rows();
              EXPECT_EQ(rows.substr(0, rows.find(u'\n')),
                        u"> u\u2026\tany character\tits hexadecimal code point, Enter or Space");
              EXPECT_EQ(TextOf(IDC_SEQUENCES_COUNT), u"6 of 6 sequences");
            },
            Type("\r"), [] {
              EXPECT_NE(sequencesWindow, nullptr);
              EXPECT_FALSE(sim::Called("OpenClipboard"));
            }});
}

// Another program may hold the clipboard, or memory may run short: the
// window stays open with a beep, nothing is left allocated, and the next
// Enter copies.
TEST_F(SequencesWindowTest, WhenTheClipboardCannotBeHadTheWindowStaysOpen) {
  struct Row {
    const char* why;
    std::function<void()> fail;
    std::function<void()> heal;
  };
  const Row rows[] = {
      {"another program has it open", [] { sim::clipboardHeldElsewhere = true; },
       [] { sim::clipboardHeldElsewhere = false; }},
      {"it cannot be opened", [] { sim::FailNth(sim::ClipboardFn::OpenClipboard, 1); }, [] {}},
      {"it does not take the data", [] { sim::FailNth(sim::ClipboardFn::SetClipboardData, 1); }, [] {}},
      {"no memory for the text", [] { sim::FailNth(sim::ClipboardFn::GlobalAlloc, 1); }, [] {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    RunSteps({Open(), row.fail, Type("\r"),
              [&] {
                EXPECT_NE(sequencesWindow, nullptr);
                EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
                EXPECT_EQ(sim::globalBlocksHeld, 0);
                EXPECT_FALSE(sim::clipboard.open);
                EXPECT_EQ(sim::clipboard.changes, 0u);
                Lines lines = LinesAfterStart();
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines.back(), "[WARN] Couldn't copy the result to the clipboard.");
                row.heal();
              },
              Type("\r"),
              [] {
                EXPECT_EQ(sequencesWindow, nullptr);
                EXPECT_EQ(sim::clipboard.text, u"\u20ac");
              }});
  }
}

TEST_F(SequencesWindowTest, ChoosingItAgainBringsTheOneWindowToTheFront) {
  HWND dialog = nullptr;
  RunSteps({Open(), [&] { dialog = sequencesWindow; }, Type("s"), [&] { sim::Activate(sim::otherApplication); }, Open(),
            [&] {
              EXPECT_EQ(sequencesWindow, dialog);
              EXPECT_EQ(sim::foreground, dialog);
              EXPECT_EQ(sim::FocusedWindow(), Control(IDC_SEQUENCES_FILTER));
              EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), u"s");
              sim::Minimize(dialog);
              EXPECT_NE(sim::foreground, dialog);
            },
            Open(),
            [&] {
              EXPECT_FALSE(sim::Minimized(dialog));
              EXPECT_EQ(sim::foreground, dialog);
              EXPECT_EQ(sim::dialogCalls.size(), 1u);
              size_t open = 0;
              for (const sim::Window& w : sim::windows) open += w.alive && w.dialogTemplate == IDD_SEQUENCES;
              EXPECT_EQ(open, 1u);
            }});
}

// What the window takes when it opens it gives back when it closes, each
// time; filtering takes nothing.
TEST_F(SequencesWindowTest, MemoryIsTakenWhenItOpensAndGivenBackWhenItCloses) {
  int64_t blocks = -1, bytes = -1;
  uint64_t allocations = 0;
  std::vector<Step> steps = {[&] {
    blocks = sim::heap.blocksInUse;
    bytes = sim::heap.bytesInUse;
  }};
  for (int round = 0; round < 3; ++round) {
    steps.push_back(Open());
    steps.push_back([&] {
      EXPECT_GT(sim::heap.bytesInUse, bytes);
      allocations = sim::heap.allocCalls;
    });
    steps.push_back(Type("ae\b\bU+1F600"));
    steps.push_back([&] { EXPECT_EQ(sim::heap.allocCalls, allocations); });
    steps.push_back(Type(round == 1 ? "\r" : "\x1b"));
    steps.push_back([&] {
      EXPECT_EQ(sequencesWindow, nullptr);
      EXPECT_EQ(sim::heap.blocksInUse, blocks);
      EXPECT_EQ(sim::heap.bytesInUse, bytes);
    });
  }
  RunSteps(steps);
}

// The dialog base units of the message font at the stand-in's dpi, as the
// stand-in measures fonts: the average character width, the height.
POINT MessageFontBase() {
  int height = -sim::MessageFontHeight(sim::dpi);
  return POINT{(9 * height + 8) / 16, height * 5 / 4};
}

// The filter field widens, the list takes the height between it and the
// count, the count stays at the bottom; margins and gaps are the template's
// dialog units at every dpi.
TEST_F(SequencesWindowTest, TheControlsFollowTheWindowsSize) {
  for (int dpi : {96, 120, 144}) {
    SCOPED_TRACE(dpi);
    TearDown();
    SetUp();
    sim::dpi = dpi;
    RunSteps({Open(), [] {
                HWND dialog = sequencesWindow;
                RECT frame;
                ASSERT_TRUE(GetWindowRect(dialog, &frame));
                for (int grow : {300, 0, -200}) {
                  SCOPED_TRACE(grow);
                  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + grow, frame.bottom - frame.top + grow,
                               SWP_NOMOVE | SWP_NOZORDER);
                  RECT client;
                  ASSERT_TRUE(GetClientRect(dialog, &client));
                  // Margins and the field's left in dialog units of the
                  // message font; the gap 2/7 of the field's height.
                  POINT base = MessageFontBase();
                  const RECT& field = sim::FindWindow(Control(IDC_SEQUENCES_FILTER))->rect;
                  int fieldHeight = (14 * base.y + 4) / 8;
                  RECT units = {(7 * base.x + 2) / 4, (7 * base.y + 4) / 8, (40 * base.x + 2) / 4,
                                (2 * fieldHeight + 3) / 7};
                  EXPECT_EQ(field.bottom - field.top, fieldHeight);
                  const RECT& list = sim::FindWindow(Control(IDC_SEQUENCES_LIST))->rect;
                  const RECT& count = sim::FindWindow(Control(IDC_SEQUENCES_COUNT))->rect;
                  EXPECT_EQ(field.left, units.right);
                  EXPECT_EQ(field.right, client.right - units.left);
                  EXPECT_EQ(list.left, units.left);
                  EXPECT_EQ(list.right, client.right - units.left);
                  EXPECT_EQ(list.top, field.bottom + units.bottom);
                  EXPECT_EQ(count.top, list.bottom + units.bottom);
                  EXPECT_EQ(count.bottom, client.bottom - units.top);
                  EXPECT_EQ(count.right, client.right - units.left);
                }
                // Too small for the controls: none gets a negative size.
                SetWindowPos(dialog, nullptr, 0, 0, 40, 40, SWP_NOMOVE | SWP_NOZORDER);
                for (int id : {IDC_SEQUENCES_FILTER, IDC_SEQUENCES_LIST, IDC_SEQUENCES_COUNT}) {
                  const RECT& r = sim::FindWindow(Control(id))->rect;
                  EXPECT_GE(r.right, r.left) << id;
                  EXPECT_GE(r.bottom, r.top) << id;
                }
              }});
  }
}

// At 96 dpi at least 20 rows show; at 144 dpi the window is about half as
// big again (the font's pixel sizes round) and shows as many.
TEST_F(SequencesWindowTest, ItOpensShowingTwentyRowsAndScalesWithTheDpi) {
  int width96 = 0, height96 = 0;
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    TearDown();
    SetUp();
    sim::dpi = dpi;
    RunSteps({Open(), [&] {
                EXPECT_GE(VisibleRows(), 20);
                HWND dialog = sequencesWindow;
                if (dpi == 96) {
                  width96 = Width(dialog);
                  height96 = Height(dialog);
                  // About 20 rows: the window is not needlessly tall.
                  EXPECT_LT(VisibleRows(), 23);
                } else {
                  EXPECT_NEAR(Width(dialog), width96 * 3 / 2, width96 * 3 / 40);
                  EXPECT_NEAR(Height(dialog), height96 * 3 / 2, height96 * 3 / 40);
                }
              }});
  }
}

LONG FontHeightOf(HWND window) {
  const LOGFONTW* font = sim::FontOf(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  return font != nullptr ? font->lfHeight : 0;
}

// Every control in the message font at the window's dpi (9 points: 12, 18
// and 24 pixels), the list's rows as high as that font; moved to a monitor
// of another dpi, the font of that one and the size Windows suggests.
TEST_F(SequencesWindowTest, ItsTextIsInTheMessageFontAtItsDpiAndFollowsAMove) {
  struct Row {
    int dpi;
    LONG height;
    int moveTo;
    LONG movedHeight;
  };
  const Row rows[] = {{96, -12, 192, -24}, {144, -18, 96, -12}, {192, -24, 144, -18}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dpi);
    TearDown();
    SetUp();
    sim::dpi = row.dpi;
    RunSteps({Open(), [&] {
                for (int id : {IDC_SEQUENCES_LABEL, IDC_SEQUENCES_FILTER, IDC_SEQUENCES_LIST, IDC_SEQUENCES_COUNT}) {
                  EXPECT_EQ(FontHeightOf(Control(id)), row.height) << id;
                }
                EXPECT_EQ(SendMessageW(Control(IDC_SEQUENCES_LIST), LB_GETITEMHEIGHT, 0, 0), -row.height * 5 / 4);
                EXPECT_GE(VisibleRows(), 20);
                RECT before;
                GetWindowRect(sequencesWindow, &before);
                sim::MoveToDpi(sequencesWindow, row.moveTo);
                EXPECT_EQ(FontHeightOf(Control(IDC_SEQUENCES_LIST)), row.movedHeight);
                EXPECT_EQ(FontHeightOf(Control(IDC_SEQUENCES_LABEL)), row.movedHeight);
                RECT after;
                GetWindowRect(sequencesWindow, &after);
                EXPECT_NEAR(after.right - after.left, (before.right - before.left) * row.moveTo / row.dpi, 1);
                EXPECT_GE(VisibleRows(), 20);
                EXPECT_EQ(sim::FontsHeld(), 1);
                SendMessageW(sequencesWindow, WM_CLOSE, 0, 0);
                EXPECT_EQ(sim::FontsHeld(), 0);
              }});
  }
}

// Composing goes on while the window is open: into its own filter field,
// and into another window.
TEST_F(SequencesWindowTest, ComposingWorksIntoTheFilterAndElsewhere) {
  RunSteps({Open(), Tap(menuKey), Type("o/"),
            [] {
              EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), u"\u00f8");
              EXPECT_EQ(Rows(), u"> o/\t\u00f8\tU+00F8\n");
              EXPECT_TRUE(sim::beeps.empty());
              sim::Activate(sim::otherApplication);
            },
            Tap(menuKey), Type("ae"),
            [] {
              EXPECT_EQ(sim::typed, u"\u00e6");
              EXPECT_EQ(TextOf(IDC_SEQUENCES_FILTER), u"\u00f8");
            }});
}

TEST_F(SequencesWindowTest, AFailedCreationIsOnlyLoggedAndTheNextChoiceTriesAgain) {
  RunSteps({[] { sim::FailNth(sim::Fn::CreateDialogParamW, 1); }, Open(),
            [] {
              EXPECT_EQ(sequencesWindow, nullptr);
              EXPECT_TRUE(sim::boxes.empty());
            },
            Open(), [] { EXPECT_NE(sequencesWindow, nullptr); }});
  Lines lines = LinesAfterStart();
  size_t opening = 0, failed = 0;
  for (const std::string& line : lines) {
    opening += line == "[INFO] Opening the sequences window…";
    failed += line == "[INFO] …result: 0";
  }
  EXPECT_EQ(opening, 2u);
  EXPECT_EQ(failed, 1u);
}

}  // namespace
