// A failed sequence seen as well as heard: the tray icon's red look with
// the keys typed in its tip, its return to the look of the compose key's
// state, how it gives way to other looks, and the beep switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../res/resource.h"
#include "keyboard_fixture.h"
#include "shell/failed_look.h"
#include "shell/tray.h"
#include "shell/tray_notice.h"

namespace {

class FailedLookTest : public keyboard::KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    Load({{u"ae", u"\u00e6"}, {u"o/", u"\u00f8"}});
    ASSERT_TRUE(AddTrayIcon(mainWindow));
    ClearRecords();
    sim::tray.clear();
  }
  static std::u16string Tip() { return sim::tray.empty() ? u"" : sim::tray.back().data.szTip; }
  // The icon resource the shell was last given.
  static int Icon() { return sim::tray.empty() ? 0 : sim::ImageOf(sim::tray.back().data.hIcon).resource; }
  static int IconOf(int resource) { return resource; }
};

TEST_F(FailedLookTest, AFailedSequenceShowsTheRedLookWithItsKeysThenTheLookBefore) {
  struct Row {
    const char* why;
    std::string keys;
    std::u16string tip;
  };
  const Row rows[] = {
      {"a first key that leads nowhere", "C+ C- q+ q-", u"VELM: no sequence q"},
      {"a key that leads nowhere after a prefix", "C+ C- a+ a- x+ x-", u"VELM: no sequence a x"},
      {"a space and Enter are shown as their pictures", "C+ C- Space+ Space- Enter+ Enter-",
       u"VELM: no sequence \u2423"},
      {"Enter after a prefix", "C+ C- a+ a- Enter+ Enter-", u"VELM: no sequence a \u240D"},
      {"a key released before the held compose key", "C+ a+ a- C-", u"VELM: no sequence a"},
      {"another window took the foreground: the keys typed before", "C+ C- a+ a- @other e+ e-",
       u"VELM: no sequence a"},
      {"a complete sequence after a failed one starts with no keys", "C+ C- q+ q- C+ C- a+ a- x+ x-",
       u"VELM: no sequence a x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ClearRecords();
    sim::tray.clear();
    EnableCompose();
    Play(row.keys + " @pump");
    EXPECT_EQ(Icon(), IconOf(IDI_FAILED));
    EXPECT_EQ(Tip(), row.tip);
    ASSERT_NE(sim::TimerOf(failedTimerId), nullptr);
    EXPECT_EQ(sim::TimerOf(failedTimerId)->elapse, 1500u);
    EXPECT_NE(std::find(sim::beeps.begin(), sim::beeps.end(), MB_ICONERROR), sim::beeps.end());
    // The plain look that the end of the sequence asked for waits.
    sim::tray.clear();
    ASSERT_TRUE(sim::FireTimer(failedTimerId));
    Pump();
    ASSERT_EQ(sim::tray.size(), 1u);
    EXPECT_EQ(Icon(), IconOf(IDI_APP));
    EXPECT_EQ(Tip(), u"VELM");
    EXPECT_EQ(sim::TimerOf(failedTimerId), nullptr);
  }
}

// The beep off: the failed look alone tells of the failure.
TEST_F(FailedLookTest, WithTheBeepSwitchedOffOnlyTheLookShows) {
  table.beepOff = true;
  Play("C+ C- a+ a- x+ x- @pump");
  EXPECT_TRUE(sim::beeps.empty());
  EXPECT_EQ(Icon(), IconOf(IDI_FAILED));
  EXPECT_EQ(Tip(), u"VELM: no sequence a x");
  // A sequence that works is as quiet as ever.
  Play("C+ C- a+ a- e+ e-");
  EXPECT_EQ(sim::typed, u"\u00e6");
  EXPECT_TRUE(sim::beeps.empty());
}

// A new sequence begun at once shows composing without waiting; switched
// off from the menu shows off; a notice waits like the plain look.
TEST_F(FailedLookTest, ComposingAndOffEndTheFailedLookAtOnceThePlainOnesWait) {
  Play("C+ C- q+ q- @pump");
  ASSERT_EQ(Icon(), IconOf(IDI_FAILED));
  Play("C+ C- @pump");
  EXPECT_EQ(Icon(), IconOf(IDI_COMPOSING));
  EXPECT_EQ(sim::TimerOf(failedTimerId), nullptr);
  EXPECT_FALSE(failedLookShown);

  Play("q+ q- @pump");
  ASSERT_EQ(Icon(), IconOf(IDI_FAILED));
  sim::tray.clear();
  ShowTrayNotice(mainWindow, WIDE("VELM: 2 sequences loaded"), true);
  EXPECT_TRUE(sim::tray.empty());
  ASSERT_TRUE(sim::FireTimer(failedTimerId));
  Pump();
  EXPECT_EQ(Tip(), u"VELM: 2 sequences loaded");

  Play("C+ C- q+ q- @pump");
  LoadTrayMenu();
  ToggleCompose();
  Pump();
  EXPECT_EQ(Icon(), IconOf(IDI_OFF));
  EXPECT_EQ(sim::TimerOf(failedTimerId), nullptr);
}

TEST(FailedTipText, KeysArePrintableAndWhatDoesNotFitEndsInAnEllipsis) {
  struct Row {
    const char* why;
    std::u16string keys;
    uint32_t count;
    std::u16string tip;
  };
  const std::u16string many(typedRoom, u'x');
  std::u16string fitting = u"VELM: no sequence";
  for (int i = 0; i < 22; ++i) fitting += u" x";
  const Row rows[] = {
      {"no keys: a key released before any was typed", u"", 0, u"VELM: no sequence"},
      {"a tab, DEL and a NUL", std::u16string(u"\t\x7f\0", 3), 3, u"VELM: no sequence \u2409 \u2421 \u2400"},
      {"a character beyond the BMP stays whole", u"\U0001F600a", 3, u"VELM: no sequence \U0001F600 a"},
      {"more keys than the tip holds", many, typedRoom, fitting + u"\u2026"},
      {"more keys than were kept", u"ab", 30, u"VELM: no sequence a b\u2026"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    WCHAR tip[64];
    FailedTipText(tip, row.keys.data(), static_cast<uint32_t>(row.keys.size()), row.count);
    EXPECT_EQ(std::u16string(tip), row.tip);
    EXPECT_LT(row.tip.size(), 64u);
  }
}

}  // namespace
