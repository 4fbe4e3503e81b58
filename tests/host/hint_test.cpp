// The hint while composing: what it lists after each key, in which order,
// where it shows and at which dpi, that it goes when the sequence ends or
// another window comes to the front, and that it never takes the focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard_fixture.h"
#include "shell/hint.h"

namespace {

using keyboard::Sequences;

const Sequences sample = {
    {u"ab", u"x"},           {u"ae", u"\u00e6"}, {u"a ", u"\u00a0"},
    {u"q", u"\U0001F600"},   {u"sl", u"aaaaaaaaaaaaaaaaaaaa"}, {u"s\x01", u"\x02"},
};

class HintTest : public keyboard::KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    RECT frame = {100, 100, 700, 500};
    sim::FindWindow(notepad)->rect = frame;
  }
  // The user waits: the time passes, the pause's timer fires and the
  // window thread runs.
  void Pause() {
    Pump();
    sim::tickCount += 10000;
    if (sim::FireTimer(hintTimerId)) Pump();
  }
  bool Shown() { return hint.window != nullptr && sim::Visible(hint.window); }
  RECT Place() {
    RECT rect = {};
    GetWindowRect(hint.window, &rect);
    return rect;
  }
};

TEST_F(HintTest, ListsTheNextKeysAfterEachKeyAndGoesWhenTheSequenceEnds) {
  Load(sample);
  ClearRecords();
  Play("C+ C-");
  Pump();
  EXPECT_FALSE(Shown()) << "not before the pause";
  ASSERT_NE(sim::TimerOf(hintTimerId), nullptr);
  EXPECT_EQ(sim::TimerOf(hintTimerId)->elapse, 600u);
  Pause();
  ASSERT_TRUE(Shown());
  EXPECT_EQ(std::u16string(hintText), u"a\t\u2026\r\nq\t\U0001F600\r\ns\t\u2026");
  // Shown, it follows each key at once.
  Play("s+ s-");
  Pump();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(std::u16string(hintText), u"\x01\t\x02\r\nl\taaaaaaaaaaaaaaaa\u2026");
  Play("Back+ Back-");  // no such sequence: it ends with a beep
  Pump();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(sim::TimerOf(hintTimerId), nullptr);
  // The next sequence: hidden again until its own pause.
  Play("C+ C- a+ a-");
  Pump();
  EXPECT_FALSE(Shown());
  Pause();
  EXPECT_EQ(std::u16string(hintText), u"\u2423\t\u00a0\r\nb\tx\r\ne\t\u00e6");
  Play("b+ b-");
  Pump();
  EXPECT_FALSE(Shown()) << "the sequence is complete";
  EXPECT_EQ(sim::typed, u"x");
}

TEST_F(HintTest, NeverTakesTheFocusNorAKeyAndStaysOutOfAltTab) {
  Load(sample);
  ClearRecords();
  Play("C+ C- a+ a-");
  Pause();
  ASSERT_TRUE(Shown());
  sim::Window* window = sim::FindWindow(hint.window);
  EXPECT_EQ(window->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
            WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  EXPECT_EQ(window->style & WS_POPUP, WS_POPUP);
  EXPECT_EQ(sim::foreground, notepad);
  EXPECT_FALSE(sim::InAltTab(hint.window));
  EXPECT_TRUE(sim::InAltTab(notepad) || !sim::Visible(notepad));
  // User32's static control, which lets clicks through without SS_NOTIFY.
  EXPECT_EQ(window->className, u"Static");
  EXPECT_EQ(window->style & 0x100u, 0u);
  EXPECT_EQ(window->text, std::u16string(hintText));
  // The keys still go to the sequence and its result to notepad.
  Play("e+ e-");
  Pump();
  EXPECT_EQ(sim::typed, u"\u00e6");
  EXPECT_EQ(sim::foreground, notepad);
}

TEST_F(HintTest, GoesWhenAnotherWindowComesToTheFront) {
  Load(sample);
  ClearRecords();
  Play("C+ C- a+ a-");
  Pause();
  ASSERT_TRUE(Shown());
  sim::Activate(other);
  Pump();
  EXPECT_FALSE(Shown());
  Pause();
  EXPECT_FALSE(Shown()) << "nor does the pause bring it back";
}

// Wine tells of no foreground change: while the hint is up, its timer
// looks at the foreground itself.
TEST_F(HintTest, GoesWhenTheForegroundChangesUntold) {
  Load(sample);
  ClearRecords();
  Play("C+ C- a+ a-");
  Pause();
  ASSERT_TRUE(Shown());
  ASSERT_NE(sim::TimerOf(hintTimerId), nullptr);
  EXPECT_EQ(sim::TimerOf(hintTimerId)->elapse, 100u);
  Pause();
  EXPECT_TRUE(Shown()) << "nothing changed";
  sim::foreground = other;
  Pause();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(sim::TimerOf(hintTimerId), nullptr);
}

// The pause is one after the last key: a key typed while it runs moves it
// on, and until the hint shows the hook tells the window thread nothing.
TEST_F(HintTest, AKeyTypedDuringThePauseMovesItOnAndCostsTheHookNoPost) {
  Load(sample);
  Play("C+ C-");
  Pump();
  ClearRecords();
  sim::tickCount += 500;
  Play("s+ s-");
  for (const MSG& msg : sim::posted) EXPECT_NE(msg.message, WM_COMPOSE_HINT);
  sim::tickCount += 200;
  ASSERT_TRUE(sim::FireTimer(hintTimerId));
  Pump();
  EXPECT_FALSE(Shown()) << "200 ms after the last key";
  ASSERT_NE(sim::TimerOf(hintTimerId), nullptr);
  EXPECT_EQ(sim::TimerOf(hintTimerId)->elapse, 400u) << "the rest of the pause";
  sim::tickCount += 400;
  ASSERT_TRUE(sim::FireTimer(hintTimerId));
  Pump();
  EXPECT_TRUE(Shown());
  EXPECT_EQ(std::u16string(hintText), u"\x01\t\x02\r\nl\taaaaaaaaaaaaaaaa\u2026");
}

TEST_F(HintTest, OffInTheConfigurationNothingIsPostedNorShown) {
  Load(sample);
  table.hintDelay = 0;
  ClearRecords();
  Play("C+ C- a+ a-");
  for (const MSG& msg : sim::posted) EXPECT_NE(msg.message, WM_COMPOSE_HINT);
  Pause();
  EXPECT_EQ(hint.window, nullptr);
}

// The included sets' sequences first, in the order the sets were read,
// then the configuration file's own; at most twelve.
TEST_F(HintTest, TheShippedSetsComeFirstAndTwelveAtMost) {
  Sequences sequences;
  for (char16_t c = u'a'; c <= u'o'; ++c) sequences.push_back({std::u16string(u"z") + c, std::u16string(1, c - 32)});
  Load(sequences);
  AddSource(table, u"velmrc");
  AddSource(table, u"x11-en_US.velmrc");
  AddSource(table, u"velm-additions.velmrc");
  // a to e the user's own, f to j X11's, k to o the additions'.
  for (int i = 0; i < 15; ++i) AppendElement(table.origins, static_cast<uint32_t>(i < 5 ? 0 : i < 10 ? 1 : 2));
  ClearRecords();
  Play("C+ C- z+ z-");
  Pause();
  EXPECT_EQ(std::u16string(hintText),
            u"f\tF\r\ng\tG\r\nh\tH\r\ni\tI\r\nj\tJ\r\nk\tK\r\nl\tL\r\nm\tM\r\nn\tN\r\no\tO\r\na\tA\r\nb\tB");
}

TEST_F(HintTest, ShowsBelowTheCaretAtItsMonitorsDpiElseBelowTheMouse) {
  Load(sample);
  sim::monitors = {{{0, 0, 1920, 1080}, 96}, {{1920, 0, 3840, 1080}, 192}};
  ClearRecords();
  sim::cursor = POINT{500, 300};
  Play("C+ C- a+ a-");
  Pause();
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Place().left, 500);
  EXPECT_EQ(Place().top, 320);
  EXPECT_EQ(sim::fonts.back().height, -12);
  LONG width96 = Place().right - Place().left;
  Play("Back+ Back-");
  sim::carets[sim::ThreadOf(notepad)] = sim::Caret{notepad, RECT{10, 20, 11, 36}};
  sim::FindWindow(notepad)->rect = RECT{2000, 100, 2600, 500};
  Play("C+ C- a+ a-");
  Pause();
  ASSERT_TRUE(Shown());
  EXPECT_EQ(Place().left, 2010);
  EXPECT_EQ(Place().top, 138);
  EXPECT_EQ(sim::fonts.back().height, -24) << "nine points at 192 dpi";
  EXPECT_GT(Place().right - Place().left, width96);
  // It shows its text with that font, measured with it, and gives the
  // device context it measured with back.
  EXPECT_EQ(sim::fontOfWindow[hint.window], sim::fonts.back().handle);
  EXPECT_EQ(sim::FindWindow(hint.window)->text, std::u16string(hintText));
  EXPECT_EQ(sim::draws.back().text, std::u16string(hintText));
  EXPECT_EQ(sim::draws.back().fontHeight, 24);
  EXPECT_EQ(sim::deviceContextsHeld, 0);
  // Without a window's dpi (before Windows 10), the system's.
  Play("Back+ Back-");
  sim::dpiExports = false;
  Play("C+ C- a+ a-");
  Pause();
  EXPECT_EQ(sim::fonts.back().height, -12);
  EXPECT_EQ(sim::fonts.size(), 3u) << "a font per change of dpi, the old one deleted";
  EXPECT_TRUE(sim::fonts[0].deleted && sim::fonts[1].deleted && !sim::fonts[2].deleted);
}

// Code point entry has no continuations to list: once it takes over, the
// hint goes.
TEST_F(HintTest, GoesOnceCodePointEntryTakesOver) {
  Load({{u"ua", u"\u0103"}, {u"ab", u"x"}});
  table.codePointTrigger[0] = u'u';
  table.codePointTriggerLength = 1;
  ClearRecords();
  Play("C+ C- u+ u-");
  Pause();
  EXPECT_EQ(std::u16string(hintText), u"a\t\u0103");
  Play("4+ 4-");
  Pump();
  EXPECT_FALSE(Shown());
  Pause();
  EXPECT_FALSE(Shown());
  Play("1+ 1- Enter+ Enter-");
  EXPECT_EQ(sim::typed, u"A");
}

}  // namespace
