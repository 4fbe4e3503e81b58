// A whole Windows day, played as one table: the secure desktop (Ctrl+Alt+Del,
// UAC, the lock screen), Caps Lock toggled where the hook cannot see, the
// hook removed by the system, a click into another window in the middle of
// a sequence, a held compose key, other programs' injected input, and
// windows run as administrator. Every row ends with every key up, checks
// what the focused application typed and the beeps, that each release
// reached the system exactly when its press did, that the hook is still
// installed, and where it matters a log line and the tray icon's tip. After
// each recovery (unlock, resume, a hook installed again) a sequence composes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hook/elevation.h"
#include "keyboard_fixture.h"

namespace {

using keyboard::Sequences;

class WholeDayTest : public keyboard::KeyboardTest {};

const Sequences sequences = {{u"ae", u"\u00e6"}, {u"AE", u"\u00c6"}, {u"o/", u"\u00f8"}};

const char* const reinstalledLine = "[WARN] Keyboard hook was removed by the system. Installing it again.";
const char* const backLine =
    "[INFO] Back from a window out of reach: the sequence ends, held keys are forgotten, Caps Lock is read again.";
const char* const elevatedLine =
    "[INFO] The foreground window runs as administrator, out of VELM's reach: the compose key goes to it as an "
    "ordinary key.";
const std::u16string plainTip = u"VELM";
const std::u16string elevatedTip = u"VELM (cannot type into administrator windows)";

struct DayRow {
  const char* why;
  const char* keys;
  std::u16string typed;
  size_t beeps;
  const char* line;       // a log line that must appear `lineCount` times (null: none is checked)
  int lineCount;
  const std::u16string* lastTip;  // the tray icon's tip at the end (null: not checked)
  bool hookSeesElevated;  // keys typed into an elevated window reach the hook after all
  bool slowDisk;          // the log buffer is full and every WriteFile takes 1.5 s
};

const DayRow dayRows[] = {
    // The secure desktop: the hook never sees the keys released there.
    {"Ctrl+Alt+Del in a sequence, Escape, then xy: no Ctrl+Alt+Y, nothing left down",
     "C+ C- Ctrl+ Alt+ @secure x+ x- y+ y-", u"xy", 0, nullptr, 0, nullptr, false, false},
    {"Shift pressed in a sequence and released while a UAC prompt had the keyboard",
     "C+ C- Shift+ a+ a- e+ e- @secure x+ x-", u"\u00c6x", 0, nullptr, 0, nullptr, false, false},
    {"the last key of a sequence released there and pressed again is a new press",
     "C+ C- a+ a- e+ @secure e+ e-", u"\u00e6e", 0, nullptr, 0, nullptr, false, false},
    {"Win+L in the middle of a sequence, unlock, and the next sequence composes",
     "C+ C- a+ Win+ @secure C+ C- o+ o- /+ /-", u"\u00f8", 0, nullptr, 0, nullptr, false, false},
    // Keys the hook saw go down and never saw released: the system's word
    // when it matters, and that word believed.
    {"Ctrl and Alt typed, then Ctrl+Alt+Del on a system without desktop switch notices: released there, they "
     "refuse no compose press", "Ctrl+ Alt+ @quietsecure C+ C- a+ a- e+ e-", u"\u00e6", 0, nullptr, 0, nullptr, false,
     false},
    {"a key typed, released there, pressed again inside a sequence: a key of the sequence",
     "a+ @quietsecure C+ C- a+ a- e+ e-", u"a\u00e6", 0, nullptr, 0, nullptr, false, false},
    // Keys down before the hook existed.
    {"Shift held since before VELM started refuses the first compose press and its release goes on",
     "@unhook Shift+ @start C+ C- Shift- C+ C- a+ a- e+ e-", u"\u00e6", 0,
     "[HOOK] A modifier key is down, ignoring compose press.", 1, nullptr, false, false},
    // Caps Lock toggled where the hook never sees it.
    {"Caps Lock toggled on the lock screen's password field, twice",
     "@secure+caps C+ C- a+ a- e+ e- @secure+caps C+ C- a+ a- e+ e-", u"\u00c6\u00e6", 0, nullptr, 0, nullptr, false,
     false},
    {"Caps Lock toggled in an elevated window", "@admin Caps+ Caps- @notepad C+ C- a+ a- e+ e-", u"\u00c6", 0,
     nullptr, 0, nullptr, false, false},
    // A hook removed by the system is installed again by the watchdog.
    {"the system removes the hook, keys are typed, the watchdog ticks twice",
     "@unhook x+ x- @tick @tick C+ C- a+ a- e+ e-", u"x\u00e6", 0, reinstalledLine, 1, nullptr, false, false},
    {"sleep removes the hook: resume, a tick, and the next sequence composes", "@sleep @tick C+ C- a+ a- e+ e-",
     u"\u00e6", 0, reinstalledLine, 1, nullptr, false, false},
    {"a busy machine holds the hook past the system's timeout once: removed, then installed again",
     "@slowhook x+ x- y+ y- @tick @tick C+ C- a+ a- e+ e-", u"xy\u00e6", 0, reinstalledLine, 1, nullptr, false, false},
    {"the mouse alone moves on the last input: a live hook is left alone",
     "x+ x- @mouse @tick @mouse @tick @tick C+ C- a+ a- e+ e-", u"x\u00e6", 0, reinstalledLine, 0, nullptr, false,
     false},
    {"a full log buffer and a slow disk: no write inside the hook, which stays",
     "C+ C- a+ a- e+ e- C+ C- o+ o- /+ /- @tick C+ C- a+ a- e+ e-", u"\u00e6\u00f8\u00e6", 0, reinstalledLine, 0,
     nullptr, false, true},
    // The key that reveals a foreground change goes to the new window.
    {"compose, a click into another window, then hi", "C+ C- @other h+ h- i+ i-", u"hi", 1, nullptr, 0, nullptr,
     false, false},
    {"a key of a sequence released after a click into another window: the press after it ends the sequence",
     "C+ C- a+ @other a- h+ h- i+ i-", u"hi", 1, nullptr, 0, nullptr, false, false},
    {"compose, a click into another window, then a sequence there: its compose press starts it",
     "C+ C- @other C+ C- a+ a- e+ e-", u"\u00e6", 1, nullptr, 0, nullptr, false, false},
    {"the same with Shift pressed in the sequence: the key keeps it", "C+ C- Shift+ @other h+ h- Shift- i+ i-",
     u"Hi", 1, nullptr, 0, nullptr, false, false},
    // A held compose key is one press, whatever its repeats.
    {"compose held through one auto-repeat", "C+ C* C- a+ a- e+ e-", u"\u00e6", 0, nullptr, 0, nullptr, false,
     false},
    {"compose held through two auto-repeats", "C+ C* C* C- a+ a- e+ e-", u"\u00e6", 0, nullptr, 0, nullptr, false,
     false},
    {"compose held through three auto-repeats: still composing, its release swallowed",
     "C+ C* C* C* C- a+ a- e+ e-", u"\u00e6", 0, nullptr, 0, nullptr, false, false},
    // Other programs' input is decided like the keyboard's.
    {"a remapper injects the compose key", "!C+ !C- a+ a- e+ e-", u"\u00e6", 0, nullptr, 0, nullptr, false, false},
    {"an on-screen keyboard types a whole sequence", "!C+ !C- !a+ !a- !e+ !e- !x+ !x-", u"\u00e6x", 0, nullptr, 0,
     nullptr, false, false},
    {"another program's Unicode key passes, even inside a sequence", "#z C+ C- #y a+ a- e+ e-", u"zy\u00e6", 0,
     nullptr, 0, nullptr, false, false},
    // Elevated windows: VELM does not pretend.
    {"an elevated window whose keys reach the hook: the compose key is an ordinary key there, logged once",
     "@admin C+ C- a+ a- e+ e- C+ C-", u"ae", 0, elevatedLine, 1, &elevatedTip, true, false},
    {"an elevated window in front: logged once and shown in the tip, which goes when it does",
     "@admin a+ a- @notepad @admin @notepad C+ C- a+ a- e+ e-", u"a\u00e6", 0, elevatedLine, 1, &plainTip, false,
     false},
    {"a window whose process cannot be asked counts as within reach", "@protected C+ C- a+ a- e+ e-", u"\u00e6", 0,
     elevatedLine, 0, &plainTip, false, false},
};

int CountLines(const keyboard::Lines& lines, const std::string& wanted) {
  int count = 0;
  for (const std::string& line : lines) count += line == wanted ? 1 : 0;
  return count;
}

TEST_F(WholeDayTest, DayTable) {
  for (const DayRow& row : dayRows) {
    SCOPED_TRACE(std::string(row.why) + ": " + row.keys);
    ReleaseTable(table);
    table = ComposeTable{};
    ResetHookWatch();
    ResetElevation();
    sim::winEventHooks.clear();
    sim::hookSeesElevatedInput = row.hookSeesElevated;
    sim::keyToggled[VK_CAPITAL] = false;
    SetCapsLockState(false);
    Load(sequences);
    ClearRecords();
    sim::tray.clear();
    sim::hookRemovals = 0;
    sim::writeMilliseconds = 0;
    sim::processesRefusingQuery.clear();
    if (row.slowDisk) {
      logger.fill = logBufferSize - 16;
      memset(logger.buffer, '.', logBufferSize);
      sim::writeMilliseconds = 1500;
    }

    Play(row.keys);
    Pump();
    sim::writeMilliseconds = 0;

    EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(row.typed));
    EXPECT_EQ(sim::beeps.size(), row.beeps);
    EXPECT_EQ(PairingFaults(), "");
    EXPECT_EQ(composeState.hookState, HookState::Idle);
    EXPECT_NE(sim::hook, nullptr) << "the hook is gone";
    EXPECT_EQ(sim::openSecurityHandles, 0);
    if (row.slowDisk) {
      EXPECT_EQ(sim::hookRemovals, 0);
    }
    keyboard::Lines lines = NewLines();
    if (row.line != nullptr) {
      EXPECT_EQ(CountLines(lines, row.line), row.lineCount) << row.line;
    }
    if (row.lastTip != nullptr) {
      ASSERT_FALSE(sim::tray.empty());
      EXPECT_EQ(sim::Utf8(sim::tray.back().data.szTip), sim::Utf8(*row.lastTip));
    }
    sim::Activate(notepad);
  }
}

// The watchdog's failure paths: a reinstall that fails is tried again at
// the next sign, a probe that cannot be sent proves nothing, and a hook
// that is alive is never replaced.
TEST_F(WholeDayTest, TheWatchdogTriesAgainAndCriesNoWolf) {
  Load(sequences);
  ClearRecords();
  Play("@unhook x+ x-");
  sim::FailNth(sim::Fn::SetWindowsHookExW, 1);  // the first reinstall
  Play("@tick @tick");
  EXPECT_EQ(sim::hook, nullptr);
  Play("y+ y- @tick @tick C+ C- a+ a- e+ e-");
  EXPECT_NE(sim::hook, nullptr);
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(u"xy\u00e6"));
  keyboard::Lines lines = NewLines();
  EXPECT_EQ(CountLines(lines, reinstalledLine), 2);
  EXPECT_EQ(CountLines(lines, "[INFO] …result: 0"), 1);
  // The old handles were let go of, as far as they were still there.
  EXPECT_EQ(sim::unhooked.size(), 2u);

  // Only the mouse moved, and SendInput is refused: no probe went out, so
  // none can be missed, and the live hook stays.
  sim::FailAlways(sim::Fn::SendInput);
  size_t installs = sim::CallCount("SetWindowsHookExW");
  Play("@mouse @tick @tick @tick");
  EXPECT_EQ(sim::CallCount("SetWindowsHookExW"), installs);
  EXPECT_EQ(CountLines(NewLines(), reinstalledLine), 0);
  EXPECT_GE(sim::CallCount("SendInput"), 1u);
}

// A window is logged once, also when the user goes back and forth.
TEST_F(WholeDayTest, EachElevatedWindowIsLoggedOnce) {
  Load(sequences);
  ClearRecords();
  HWND secondAdmin = sim::AddApplicationWindow(u"Admin2");
  sim::Elevate(secondAdmin);
  for (HWND window : {admin, notepad, secondAdmin, admin, secondAdmin, notepad, admin}) sim::Activate(window);
  EXPECT_EQ(CountLines(NewLines(), elevatedLine), 2);
  EXPECT_EQ(sim::openSecurityHandles, 0);
}

// Shift held for a sequence, let go of in an elevated window where the hook
// sees nothing; back in notepad, the hook asks about the window in front
// (a key typed there at once) before the late notice of the switch reaches
// the window thread. The notice still starts afresh: Shift is not the
// hook's any more, so the next key does not take it along.
TEST_F(WholeDayTest, BackFromAnElevatedWindowStartsAfreshWhenTheNoticeComesLate) {
  Load(sequences);
  ClearRecords();
  Play("C+ Shift+ @admin Shift-");
  sim::busy = true;
  sim::Activate(notepad);
  EXPECT_FALSE(ForegroundOutOfReach());
  sim::Drain();
  Pump();
  Play("b+ b-");
  EXPECT_EQ(sim::Utf8(sim::typed), "b");
  EXPECT_FALSE(sim::keyDown[VK_LSHIFT]);
  EXPECT_EQ(CountLines(NewLines(), backLine), 1);
}

}  // namespace
