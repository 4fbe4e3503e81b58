// The keyboard hook: its state table, the modifier veto, the lParam of
// re-posted keys, auto-repeat, overlapping presses, foreground changes, the
// switch, and that the keystroke path takes no heap memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keyboard_fixture.h"

namespace {

using keyboard::composeFlags;
using keyboard::composeScan;
using keyboard::composeVk;
using keyboard::Lines;

class HookTest : public keyboard::KeyboardTest {};

const HWND elsewhere = reinterpret_cast<HWND>(0x7777);

const char* const heldLine = "Compose not released, but another key pressed. Collect and wait for compose release.";
const char* const foregroundLine = "Foreground window changed. Stopping collecting.";

struct HookRow {
  const char* why;
  HookState before;
  bool otherForeground;  // another window has the foreground when the event comes
  DWORD vk;
  bool up;
  DWORD scan;
  DWORD flags;
  bool swallowed;
  HookState after;
  Lines lines;
  bool beep;
  UINT postedMessage;  // 0: nothing posted
  uint64_t postedLParam;
  bool recordsTarget;  // targetWindow becomes the foreground window
};

constexpr DWORD A = 'A';
constexpr DWORD scanA = 0x1E;
constexpr DWORD ext = LLKHF_EXTENDED;
constexpr DWORD alt = LLKHF_ALTDOWN;

const HookState Idle = HookState::Idle;
const HookState Awaiting = HookState::AwaitingRelease;
const HookState Held = HookState::CollectingHeld;
const HookState Collecting = HookState::Collecting;
const HookState Disabled = HookState::Disabled;

const HookRow hookRows[] = {
    {"idle: the compose press starts a sequence", Idle, false, composeVk, false, composeScan, ext, true, Awaiting,
     {"Compose pressed, waiting for release."}, false, 0, 0, false},
    {"idle: a compose release alone is not ours", Idle, false, composeVk, true, composeScan, ext, false, Idle, {},
     false, 0, 0, false},
    {"idle: other key-down", Idle, false, A, false, scanA, 0, false, Idle, {}, false, 0, 0, false},
    {"idle: other key-up", Idle, false, A, true, scanA, 0, false, Idle, {}, false, 0, 0, false},
    {"awaiting: compose release starts collecting and records the window", Awaiting, true, composeVk, true,
     composeScan, ext, true, Collecting, {"Compose released. Collecting sequence."}, false, 0, 0, true},
    {"awaiting: a second compose down is auto-repeat", Awaiting, false, composeVk, false, composeScan, ext, true,
     Idle, {"Spurious compose press."}, true, 0, 0, false},
    {"awaiting: another key's release aborts and goes on to the system", Awaiting, false, A, true, scanA, 0,
     false, Idle, {"Another key released before compose was."}, true, 0, 0, false},
    {"awaiting: another key-down starts collecting with compose held", Awaiting, true, A, false, scanA, 0, true, Held,
     {"Posted message. msg=256, wparam=65, lparam=1966081", heldLine}, false, WM_KEYDOWN, 1966081, true},
    {"held: compose release records the window again", Held, true, composeVk, true, composeScan, ext, true,
     Collecting, {"Compose released. Collecting sequence."}, false, 0, 0, true},
    {"held: compose auto-repeat aborts", Held, false, composeVk, false, composeScan, ext, true, Idle,
     {"Spurious compose press."}, true, 0, 0, false},
    {"held: the key released before compose aborts and goes on to the system", Held, false, A, true, scanA, 0, false,
     Idle, {"Another key released before compose was."}, true, 0, 0, false},
    {"held: a further key-down is posted, the window is kept", Held, true, A, false, scanA, 0, true, Held,
     {"Posted message. msg=256, wparam=65, lparam=1966081", heldLine}, false, WM_KEYDOWN, 1966081, false},
    {"collecting: key-down is posted", Collecting, false, A, false, scanA, 0, true, Collecting,
     {"Posted message. msg=256, wparam=65, lparam=1966081"}, false, WM_KEYDOWN, 1966081, false},
    {"collecting: key-up is posted with bit 31 set and bit 30 clear", Collecting, false, A, true, scanA, 0, true,
     Collecting, {"Posted message. msg=257, wparam=65, lparam=2149449729"}, false, WM_KEYUP, 2149449729u, false},
    {"collecting: the compose key is an ordinary key, down", Collecting, false, composeVk, false, composeScan, ext,
     true, Collecting, {"Posted message. msg=256, wparam=93, lparam=22872065"}, false, WM_KEYDOWN, 22872065, false},
    {"collecting: the compose key is an ordinary key, up", Collecting, false, composeVk, true, composeScan, ext, true,
     Collecting, {"Posted message. msg=257, wparam=93, lparam=2170355713"}, false, WM_KEYUP, 2170355713u, false},
    {"collecting: Alt held gives the system-key message and bit 29", Collecting, false, A, false, scanA, alt, true,
     Collecting, {"Posted message. msg=260, wparam=65, lparam=538836993"}, false, WM_SYSKEYDOWN, 538836993, false},
    {"collecting: Alt-held key-up", Collecting, false, A, true, scanA, alt, true, Collecting,
     {"Posted message. msg=261, wparam=65, lparam=2686320641"}, false, WM_SYSKEYUP, 2686320641u, false},
    {"collecting: only the low 8 bits of the scan code are kept", Collecting, false, A, false, 0x1E | 0x300, 0, true,
     Collecting, {"Posted message. msg=256, wparam=65, lparam=1966081"}, false, WM_KEYDOWN, 1966081, false},
    {"collecting: another window took the foreground", Collecting, true, A, false, scanA, 0, true, Idle,
     {foregroundLine}, true, 0, 0, false},
    {"collecting: the foreground check applies to key-ups too", Collecting, true, A, true, scanA, 0, true, Idle,
     {foregroundLine}, true, 0, 0, false},
    {"collecting: and to the compose key", Collecting, true, composeVk, false, composeScan, ext, true, Idle,
     {foregroundLine}, true, 0, 0, false},
    {"disabled: compose down passes", Disabled, false, composeVk, false, composeScan, ext, false, Disabled, {}, false,
     0, 0, false},
    {"disabled: compose up passes", Disabled, false, composeVk, true, composeScan, ext, false, Disabled, {}, false, 0,
     0, false},
    {"disabled: other keys pass", Disabled, false, A, false, scanA, 0, false, Disabled, {}, false, 0, 0, false},
    {"an unknown state passes like disabled", static_cast<HookState>(9), false, composeVk, false, composeScan, ext,
     false, static_cast<HookState>(9), {}, false, 0, 0, false},
};

TEST_F(HookTest, StateTable) {
  Load({{u"ab", u"x"}});
  for (const HookRow& row : hookRows) {
    SCOPED_TRACE(row.why);
    ClearRecords();
    const TrieEdge* inner = &table.nodes.start[0].edges.start[0];
    composeState.hookState = row.before;
    composeState.position = row.before == Collecting || row.before == Held ? inner : &table.root;
    composeState.targetWindow = sim::foreground;
    HWND recorded = sim::foreground;
    const TrieEdge* position = composeState.position;
    if (row.otherForeground) sim::foreground = elsewhere;

    bool swallowed = sim::Key(row.vk, row.up, row.scan, row.flags);

    EXPECT_EQ(swallowed, row.swallowed);
    EXPECT_EQ(sim::passed.size(), row.swallowed ? 0u : 1u);
    EXPECT_EQ(composeState.hookState, row.after);
    EXPECT_EQ(NewLines(), Hook(row.lines));
    EXPECT_EQ(sim::beeps, row.beep ? std::vector<UINT>{MB_ICONERROR} : std::vector<UINT>{});
    if (row.postedMessage == 0) {
      EXPECT_TRUE(sim::posted.empty());
    } else {
      ASSERT_EQ(sim::posted.size(), 1u);
      EXPECT_EQ(sim::posted[0].hwnd, mainWindow);
      EXPECT_EQ(sim::posted[0].message, row.postedMessage);
      EXPECT_EQ(sim::posted[0].wParam, row.vk);
      EXPECT_EQ(static_cast<uint64_t>(sim::posted[0].lParam), row.postedLParam);
      EXPECT_GT(sim::posted[0].lParam, 0);
    }
    EXPECT_EQ(composeState.targetWindow, row.recordsTarget ? sim::foreground : recorded);
    // The hook never advances the position; an abort takes it back to the root.
    EXPECT_EQ(composeState.position, row.beep ? &table.root : position);
    EXPECT_TRUE(sim::sendInputCalls.empty());
  }
}

TEST_F(HookTest, InjectedEventsPassInEveryStateAndMoveNothing) {
  Load({{u"ab", u"x"}});
  const HookState states[] = {Idle, Awaiting, Held, Collecting, Disabled};
  const DWORD keys[] = {composeVk, A};
  for (HookState state : states) {
    for (DWORD vk : keys) {
      for (bool up : {false, true}) {
        for (bool otherForeground : {false, true}) {
          SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(state) << " vk " << vk << " up " << up
                                          << " other foreground " << otherForeground);
          composeState.hookState = state;
          composeState.targetWindow = notepad;
          sim::foreground = otherForeground ? elsewhere : notepad;
          size_t passedBefore = sim::passed.size();
          EXPECT_FALSE(sim::Key(vk, up, 0, LLKHF_INJECTED));
          EXPECT_EQ(sim::passed.size(), passedBefore + 1);
          EXPECT_EQ(composeState.hookState, state);
          EXPECT_EQ(composeState.targetWindow, notepad);
          EXPECT_EQ(composeState.position, &table.root);
        }
      }
    }
  }
  EXPECT_TRUE(sim::posted.empty());
  EXPECT_TRUE(sim::beeps.empty());
  EXPECT_EQ(NewLines(), Lines{});
}

TEST_F(HookTest, OtherHookCodesArePassedOnUntouched) {
  Load({{u"ab", u"x"}});
  KBDLLHOOKSTRUCT event{composeVk, composeScan, composeFlags, 0, 0};
  EXPECT_EQ(KeyboardHookProc(3, WM_KEYDOWN, reinterpret_cast<LPARAM>(&event)), 0);
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(NewLines(), Lines{});
  // The direct call with HC_ACTION swallows, so the refusal above was the code's doing.
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&event)), 1);
  EXPECT_EQ(composeState.hookState, Awaiting);
}

TEST_F(HookTest, KeyUpIsToldByItsFlagNotByTheMessage) {
  Load({{u"ab", u"x"}});
  // A key-down flagged as up with a key-down message: still the release.
  KBDLLHOOKSTRUCT press{composeVk, composeScan, composeFlags, 0, 0};
  KBDLLHOOKSTRUCT release{composeVk, composeScan, composeFlags | LLKHF_UP, 0, 0};
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&press)), 1);
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&release)), 1);
  EXPECT_EQ(composeState.hookState, Collecting);
  // The hook's message goes out as it came, whatever the flags say.
  KBDLLHOOKSTRUCT letter{A, scanA, LLKHF_UP, 0, 0};
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_SYSKEYDOWN, reinterpret_cast<LPARAM>(&letter)), 1);
  ASSERT_EQ(sim::posted.size(), 1u);
  EXPECT_EQ(sim::posted[0].message, WM_SYSKEYDOWN);
  EXPECT_EQ(static_cast<uint64_t>(sim::posted[0].lParam), 2149449729u);
}

TEST_F(HookTest, EachModifierHeldVetoesTheComposePress) {
  Load({{u"ab", u"x"}});
  const DWORD modifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,
                             VK_LWIN,   VK_RWIN,   VK_NUMLOCK,  VK_SCROLL,   VK_CAPITAL};
  for (DWORD modifier : modifiers) {
    SCOPED_TRACE(modifier);
    sim::keyDown[modifier] = true;
    EXPECT_FALSE(Compose(false));
    EXPECT_EQ(composeState.hookState, Idle);
    EXPECT_EQ(NewLines(), Hook({"A modifier key is down, ignoring compose press."}));
    EXPECT_FALSE(Compose(true));
    sim::keyDown[modifier] = false;
  }
  EXPECT_TRUE(sim::beeps.empty());
  // Released again, the same press is accepted.
  EXPECT_TRUE(Compose(false));
  EXPECT_EQ(composeState.hookState, Awaiting);
}

TEST_F(HookTest, VetoAsksTheElevenKeysInOrderAndStopsAtTheFirstHeld) {
  Load({{u"ab", u"x"}});
  const std::vector<int> all = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,
                                VK_LWIN,   VK_RWIN,   VK_NUMLOCK,  VK_SCROLL,   VK_CAPITAL};
  ASSERT_EQ(std::vector<int>(ModifierKeys, ModifierKeys + modifierKeyCount), all);
  EXPECT_TRUE(Compose(false));
  EXPECT_EQ(sim::asyncKeyQueries, all);
  AbortSequence();
  sim::asyncKeyQueries.clear();
  sim::keyDown[VK_LMENU] = true;
  EXPECT_FALSE(Compose(false));
  EXPECT_EQ(sim::asyncKeyQueries, std::vector<int>(all.begin(), all.begin() + 5));
}

TEST_F(HookTest, GenericModifierCodesAndLockTogglesDoNotVeto) {
  Load({{u"ab", u"x"}});
  sim::keyDown[VK_SHIFT] = sim::keyDown[VK_CONTROL] = sim::keyDown[VK_MENU] = true;
  sim::keyToggled[VK_CAPITAL] = sim::keyToggled[VK_NUMLOCK] = sim::keyToggled[VK_SCROLL] = true;
  EXPECT_TRUE(Compose(false));
  EXPECT_EQ(composeState.hookState, Awaiting);
}

TEST_F(HookTest, ComposeKeyThatIsItselfAModifierDoesNotVetoItself) {
  for (DWORD key : {static_cast<DWORD>(VK_RMENU), static_cast<DWORD>(VK_CAPITAL)}) {
    SCOPED_TRACE(key);
    ReleaseTable(table);
    table = ComposeTable{};
    Load({{u"ab", u"x"}}, key);
    // Held by its own earlier press, as on an auto-repeat.
    sim::keyDown[key] = true;
    EXPECT_TRUE(sim::Key(key, false));
    EXPECT_EQ(composeState.hookState, Awaiting);
    std::vector<int> asked = sim::asyncKeyQueries;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), static_cast<int>(key)), 0);
    EXPECT_EQ(asked.size(), 10u);
    AbortSequence();
    // Another modifier still vetoes it.
    sim::keyDown[VK_LSHIFT] = true;
    EXPECT_FALSE(sim::Key(key, false));
    EXPECT_EQ(composeState.hookState, Idle);
    sim::keyDown[VK_LSHIFT] = false;
    sim::keyDown[key] = false;
    sim::asyncKeyQueries.clear();
  }
}

TEST_F(HookTest, HoldingTheComposeKeyAlternatesBetweenStartAndAbort) {
  Load({{u"ab", u"x"}});
  const HookState expected[] = {Awaiting, Idle, Awaiting, Idle, Awaiting};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Compose(false));
    EXPECT_EQ(composeState.hookState, expected[i]);
  }
  EXPECT_EQ(sim::beeps.size(), 2u);
  EXPECT_EQ(NewLines(), Hook({"Compose pressed, waiting for release.", "Spurious compose press.",
                              "Compose pressed, waiting for release.", "Spurious compose press.",
                              "Compose pressed, waiting for release."}));
  // Released while awaiting: collecting starts.
  EXPECT_TRUE(Compose(true));
  EXPECT_EQ(composeState.hookState, Collecting);

  // Released right after an abort: the system gets the key-up.
  AbortSequence();
  for (int i = 0; i < 4; ++i) Compose(false);
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_FALSE(Compose(true));
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_TRUE(sim::posted.empty());
}

TEST_F(HookTest, OverlappingPressCompletesAfterTheComposeRelease) {
  Load({{u"ab", u"x"}});
  EXPECT_TRUE(Compose(false));
  EXPECT_TRUE(Letter('a', false));
  EXPECT_EQ(composeState.hookState, Held);
  EXPECT_TRUE(Compose(true));
  EXPECT_EQ(composeState.hookState, Collecting);
  EXPECT_TRUE(Letter('a', true));
  ASSERT_EQ(sim::posted.size(), 2u);
  EXPECT_EQ(sim::posted[0].message, WM_KEYDOWN);
  EXPECT_EQ(sim::posted[1].message, WM_KEYUP);
  EXPECT_TRUE(sim::beeps.empty());
  Pump();
  TypeLetter('b');
  Pump();
  EXPECT_EQ(SentUnits(), u"x");
  EXPECT_EQ(sim::typed, u"x");
  EXPECT_EQ(composeState.hookState, Idle);
}

TEST_F(HookTest, SequenceCompletedWhileComposeIsHeldIsTypedIntoTheWindowOfTheFirstPress) {
  Load({{u"ab", u"x"}});
  Compose(false);
  Letter('a', false);
  Pump();
  EXPECT_EQ(composeState.hookState, Held);
  EXPECT_EQ(composeState.targetWindow, notepad);
  Letter('b', false);
  Pump();
  EXPECT_EQ(SentUnits(), u"x");
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_TRUE(sim::beeps.empty());
  // The rest arrives in Idle and goes to the system.
  size_t passedBefore = sim::passed.size();
  EXPECT_FALSE(Letter('b', true));
  EXPECT_FALSE(Letter('a', true));
  EXPECT_FALSE(Compose(true));
  EXPECT_EQ(sim::passed.size(), passedBefore + 3);
}

TEST_F(HookTest, HeldSequenceComparesWithTheWindowOfTheFirstOtherKey) {
  Load({{u"ab", u"x"}});
  Compose(false);
  Letter('a', false);  // records notepad
  sim::foreground = elsewhere;
  Letter('b', false);  // still posted: compose is held, no foreground check
  Pump();
  EXPECT_TRUE(sim::sendInputCalls.empty());
  EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
  EXPECT_EQ(composeState.hookState, Idle);
}

TEST_F(HookTest, EarlyReleaseAbortsAndPassesTheKeyUp) {
  Load({{u"ab", u"x"}});
  Compose(false);
  EXPECT_TRUE(Letter('a', false));
  EXPECT_FALSE(Letter('a', true));
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
  ASSERT_EQ(sim::passed.size(), 1u);
  EXPECT_EQ(sim::passed[0].message, WM_KEYUP);
  EXPECT_EQ(sim::passed[0].data.vkCode, A);
  NewLines();
  // The key-down already posted is handled after the abort: only logged.
  Pump();
  EXPECT_EQ(NewLines(), Hook({"Spurious character (not collecting): 97"}));
  // The compose release then reaches the system too.
  EXPECT_FALSE(Compose(true));
  EXPECT_TRUE(sim::sendInputCalls.empty());
}

TEST_F(HookTest, ForegroundChangeWhileCollectingAbortsOnTheNextKey) {
  Load({{u"ab", u"x"}});
  TapCompose();
  TypeLetter('a');
  Pump();
  sim::posted.clear();
  sim::foreground = elsewhere;  // the user clicked another window
  EXPECT_EQ(composeState.hookState, Collecting);
  NewLines();
  EXPECT_TRUE(Letter('b', false));
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(composeState.position, &table.root);
  EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
  EXPECT_TRUE(sim::posted.empty());
  EXPECT_EQ(NewLines(), Hook({foregroundLine}));
  // Its key-up arrives in Idle and is passed on.
  EXPECT_FALSE(Letter('b', true));
  Pump();
  EXPECT_TRUE(sim::sendInputCalls.empty());
}

TEST_F(HookTest, ForegroundChangeAtTheLastUnitTypesNothing) {
  Load({{u"ab", u"x"}});
  TapCompose();
  TypeLetter('a');
  Letter('b', false);  // posted while notepad still has the foreground
  sim::foreground = elsewhere;
  NewLines();
  Pump();
  EXPECT_EQ(NewLines(), Hook({"Got character: 97", "Prefix matches, continue collecting.", "Got character: 98",
                              foregroundLine}));
  EXPECT_TRUE(sim::sendInputCalls.empty());
  EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(composeState.position, &table.root);
}

TEST_F(HookTest, OwnOutputPassesThroughTheHookAsInjected) {
  Load({{u"ab", u"\u00e9"}});
  TapCompose();
  TypeLetter('a');
  TypeLetter('b');
  size_t passedBefore = sim::passed.size();
  Pump();
  ASSERT_EQ(sim::passed.size(), passedBefore + 1);
  EXPECT_EQ(sim::passed.back().data.vkCode, static_cast<DWORD>(VK_PACKET));
  EXPECT_NE(sim::passed.back().data.flags & LLKHF_INJECTED, 0u);
  EXPECT_EQ(sim::typed, u"\u00e9");
  EXPECT_EQ(composeState.hookState, Idle);
}

TEST_F(HookTest, DisableAndEnable) {
  Load({{u"ab", u"x"}});
  TapCompose();
  TypeLetter('a');
  Pump();
  const TrieEdge* inner = composeState.position;
  ASSERT_NE(inner, &table.root);
  NewLines();
  DisableCompose();
  EXPECT_EQ(composeState.hookState, Disabled);
  EXPECT_EQ(composeState.position, inner);
  EXPECT_FALSE(Compose(false));
  EXPECT_FALSE(Compose(true));
  sim::TypeKeys("ab");
  EXPECT_EQ(sim::typed, u"ab");
  EXPECT_TRUE(sim::beeps.empty());
  EnableCompose();
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(composeState.position, &table.root);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Disabling the compose key.", "[INFO] Enabling the compose key."}));
  TapCompose();
  EXPECT_EQ(composeState.hookState, Collecting);
}

TEST_F(HookTest, AbortSequenceBeepsAndReturnsToTheRoot) {
  Load({{u"ab", u"x"}});
  composeState.hookState = Collecting;
  composeState.position = &table.nodes.start[0].edges.start[0];
  AbortSequence();
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(composeState.position, &table.root);
  EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
  EXPECT_EQ(NewLines(), Lines{});
}

TEST_F(HookTest, TypingWithoutComposeReachesTheApplicationUnchanged) {
  Load({{u"ab", u"x"}});
  sim::TypeKeys("Hello, world");
  EXPECT_EQ(sim::typed, u"Hello, world");
  EXPECT_TRUE(sim::posted.empty());
  EXPECT_EQ(NewLines(), Lines{});
}

TEST_F(HookTest, KeystrokePathTakesNoHeapMemory) {
  Load({{u"ab", u"x"}, {u"ae", u"\U0001F600"}, {u"q", u"abcdefgh"}, {u"z", u"y"}});
  uint64_t allocs = sim::heap.allocCalls;
  uint64_t frees = sim::heap.freeCalls;
  for (int round = 0; round < 500; ++round) {
    TapCompose();
    TypeLetter('a');
    TypeLetter(round % 2 == 0 ? 'b' : 'e');
    Pump();
    TapCompose();
    TypeLetter('q');
    Pump();
    TapCompose();
    TypeLetter('k');  // no such sequence
    Pump();
    sim::keyDown[VK_LSHIFT] = true;
    Compose(false);  // vetoed
    Compose(true);
    sim::keyDown[VK_LSHIFT] = false;
    Compose(false);
    Letter('z', false);
    Letter('z', true);  // early release
    Compose(true);
    Pump();
  }
  EXPECT_EQ(sim::heap.allocCalls, allocs);
  EXPECT_EQ(sim::heap.freeCalls, frees);
  // The work was done: every round typed its results and beeped twice.
  EXPECT_EQ(sim::beeps.size(), 1000u);
  EXPECT_EQ(sim::typed.size(), 250u * (1 + 8) + 250u * (2 + 8));
}

}  // namespace
