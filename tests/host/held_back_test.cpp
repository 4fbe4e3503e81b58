// The keys typed while a long result goes out: held back in order and
// replayed after it, and what happens when SendInput refuses a batch or a
// replayed key, when more keys come than there is room for, and when there
// is no window to type the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "keyboard_fixture.h"

namespace {

class HeldBackTest : public keyboard::KeyboardTest {
 protected:
  void SetUp() override {
    keyboard::KeyboardTest::SetUp();
    Load({{u"ll", longResult}, {u"lm", justLonger}});
    ClearRecords();
  }
  void ExpectAllOver() {
    EXPECT_EQ(output.stage, OutputStage::None);
    EXPECT_EQ(HeldCount(), 0u);
    EXPECT_EQ(PairingFaults(), "");
    EXPECT_EQ(composeState.hookState, HookState::Idle);
  }
  // Taps while a result is typed: more presses than the room takes.
  static constexpr int roomFillingTaps = 200;
  void FillTheRoom() {
    for (int i = 0; i < roomFillingTaps; ++i) Play("a+ a-");
  }
  static size_t CountLines(const keyboard::Lines& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
  const std::u16string longResult = std::u16string(1000, u'\u00e9');
  // One unit more than the hook types itself: one batch from the window.
  const std::u16string justLonger = std::u16string(outputBatch + 1, u'z');
};

TEST_F(HeldBackTest, ABatchSendInputRefusesEndsTheResultThereAndTheHeldKeysStillFollow) {
  Play("C+ C- l+ l- l+ l- w+ w-");
  sim::FailNth(sim::Fn::SendInput, 1);
  Pump();
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(longResult.substr(0, outputBatch) + u"w"));
  EXPECT_EQ(CountLines(NewLines(), "[WARN] Typing the result failed, its rest is not typed."), 1u);
  ExpectAllOver();
}

TEST_F(HeldBackTest, AReplayedPressSendInputRefusesIsDroppedWithItsRelease) {
  Play("C+ C- l+ l- m+ m- w+ w- x+ x-");
  // The window's one batch, the replayed m-, then w+.
  sim::FailNth(sim::Fn::SendInput, 3);
  Pump();
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(justLonger + u"x"));
  EXPECT_EQ(CountLines(NewLines(), "[WARN] Replaying a key failed; dropping it."), 1u);
  ExpectAllOver();
}

// Room for the releases of every key held down stays free: a press that
// finds no room is dropped with its release, a held key's repeat is lost.
TEST_F(HeldBackTest, KeysBeyondTheRoomAreDroppedWithTheirReleasesAndNothingStaysDown) {
  Play("C+ C- l+ l- l+ l- w+");
  FillTheRoom();
  Play("w* w-");
  Pump();
  // l- and w+ took two places; a press is held while more than
  // heldReleaseRoom places are left after it.
  const size_t heldPairs = (heldCapacity - heldReleaseRoom - 1) / 2;
  EXPECT_TRUE(sim::typed == longResult + u"w" + std::u16string(heldPairs, u'a')) << sim::typed.size();
  EXPECT_EQ(CountLines(NewLines(), "[WARN] Too many keys typed while a result was typed; dropping a key."),
            roomFillingTaps - heldPairs);
  ExpectAllOver();
}

// A key that went down before the result and repeats while it is typed,
// past the room: its repeats are lost, its release is not, or the system
// would keep it down.
TEST_F(HeldBackTest, AKeyDownBeforeTheResultRepeatingPastTheRoomIsStillReleased) {
  Play("x+ C+ C- l+ l- l+ l-");
  FillTheRoom();
  Play("x* x* x-");
  Pump();
  EXPECT_FALSE(sim::keyDown['X']);
  EXPECT_EQ(sim::typed.substr(0, 1), u"x");
  ExpectAllOver();
}

// A press dropped for want of room takes its release with it, also when
// that release comes after the held keys are all replayed.
// A key the system has down, tapped again and again once the room is full:
// its first press there is a repeat and only lost, its release is held; a
// press after that is a new one and goes with its release, so the ring
// never takes more than it holds.
TEST_F(HeldBackTest, AKeyTappedPastTheRoomHoldsOneReleaseAndTheRingNeverOverflows) {
  Play("x+ C+ C- l+ l- l+ l-");
  FillTheRoom();
  for (int i = 0; i < 400; ++i) Play("x+ x-");
  EXPECT_LE(HeldCount(), heldCapacity);
  Pump();
  EXPECT_FALSE(sim::keyDown['X']);
  EXPECT_EQ(sim::typed.substr(0, 1), u"x");
  EXPECT_EQ(sim::typed.substr(1, longResult.size()), longResult);
  ExpectAllOver();
  Play("w+ w-");
  EXPECT_EQ(sim::typed.back(), u'w');
}

// A modifier pressed when there was no room, and let go of during a sleep
// the hook never saw: the fresh start after it forgets the drop too, so the
// next key does not take the modifier along, and nothing stays down.
TEST_F(HeldBackTest, AModifierDroppedBeforeASleepIsNotHandedOnAfterIt) {
  Play("C+ C- l+ l- l+ l-");
  FillTheRoom();
  Play("Shift+");
  sim::SleepAndResume(false);
  Pump();
  Play("b+ b-");
  EXPECT_EQ(sim::typed.back(), u'b');
  EXPECT_FALSE(sim::keyDown[VK_LSHIFT]);
  EXPECT_EQ(PairingFaults(), "");
}

// A key let go of while held back, pressed again once the room is full,
// and still down when the replays come: the release held earlier is
// replayed, only the dropped press's own release goes nowhere.
TEST_F(HeldBackTest, AHeldReleaseIsReplayedThoughItsKeysNextPressWasDropped) {
  Play("x+ C+ C- l+ l- l+ l- x-");
  FillTheRoom();
  Play("x+");
  Pump();
  EXPECT_FALSE(sim::keyDown['X']);
  Play("x-");
  EXPECT_FALSE(sim::keyDown['X']);
  ExpectAllOver();
}

TEST_F(HeldBackTest, TheReleaseOfADroppedPressIsDroppedAfterTheOutputToo) {
  Play("C+ C- l+ l- l+ l-");
  FillTheRoom();
  Play("w+");
  Pump();
  EXPECT_EQ(output.stage, OutputStage::None);
  Play("w-");
  EXPECT_EQ(sim::typed.find(u'w'), std::u16string::npos);
  ExpectAllOver();
}

TEST_F(HeldBackTest, WithoutTheWindowTheHookTypesTheWholeResult) {
  HWND window = mainWindow;
  mainWindow = nullptr;
  Play("C+ C- l+ l- l+ l- w+ w-");
  mainWindow = window;
  EXPECT_TRUE(sim::typed == longResult + u"w") << sim::typed.size();
  EXPECT_EQ(sim::mostEventsSentInOneHookCall, longResult.size());
  // Nothing is left for the window thread to type (the log may still ask
  // for its flush).
  for (const MSG& msg : sim::queue) EXPECT_NE(msg.message, WM_CONTINUE_OUTPUT);
  ExpectAllOver();
}

// Another program's key events wait their turn too, and come back marked
// as replayed; VELM's own result passes untouched.
TEST_F(HeldBackTest, AnotherProgramsKeysWaitForTheResultToo) {
  Play("C+ C- l+ l- l+ l-");
  INPUT keys[2];
  memset(keys, 0, sizeof keys);
  for (INPUT& key : keys) {
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = 'X';
    key.ki.wScan = 0x2D;
  }
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  EXPECT_EQ(HeldCount(), 3u);
  Pump();
  EXPECT_TRUE(sim::typed == longResult + u"x") << sim::typed.size();
  size_t replayed = 0;
  for (const sim::LowLevelEvent& e : sim::passed) {
    if (e.data.vkCode == 'X') {
      EXPECT_EQ(e.data.dwExtraInfo, replayMark);
      ++replayed;
    }
  }
  EXPECT_EQ(replayed, 2u);
  ExpectAllOver();
}

TEST_F(HeldBackTest, ForgetHeldBackEndsTheOutputAndDropsWhatWasHeld) {
  Play("C+ C- l+ l- l+ l- w+ w-");
  EXPECT_EQ(output.stage, OutputStage::Typing);
  EXPECT_EQ(HeldCount(), 3u);
  ForgetHeldBack();
  Pump();
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(longResult.substr(0, outputBatch)));
  EXPECT_EQ(output.stage, OutputStage::None);
  Play("x+ x-");
  EXPECT_EQ(sim::Utf8(sim::typed.substr(outputBatch)), "x");
}

// A release held while the result is typed, of a key whose press reached
// the system before it, still goes on when the held keys are forgotten (a
// desktop switch, sleep): the system would keep the key down.
TEST_F(HeldBackTest, ForgettingTheHeldKeysStillReleasesAKeyTheSystemHasDown) {
  Play("x+ C+ C- l+ l- l+ l- x-");
  EXPECT_EQ(HeldCount(), 2u);
  ASSERT_TRUE(sim::keyDown['X']);
  ForgetHeldBack();
  Pump();
  EXPECT_FALSE(sim::keyDown['X']);
  EXPECT_EQ(PairingFaults(), "");
  EXPECT_EQ(HeldCount(), 0u);
}

// The machine sleeps while a key waits behind a result, still held; the
// sleep lets go of it unseen. The system sends its resume notice, so the
// window takes it before the replay it had posted itself: the keystroke
// path starts afresh and the key is not pressed again after the sleep.
TEST_F(HeldBackTest, AKeyHeldBackAcrossASleepIsNotPressedAfterIt) {
  Play("C+ C- l+ l- m+ m- w+");
  ASSERT_EQ(output.stage, OutputStage::Typing);
  // The window types the result's last batch; its events come back and
  // the replay of what waited is posted.
  MSG msg = {};
  while (msg.message != WM_CONTINUE_OUTPUT) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    DispatchMessageW(&msg);
  }
  ASSERT_EQ(output.stage, OutputStage::Replaying);
  ASSERT_EQ(HeldCount(), 1u);
  sim::SleepAndResume(false);
  Pump();
  EXPECT_FALSE(sim::keyDown['W']);
  EXPECT_EQ(sim::typed.find(u'w'), std::u16string::npos);
  Play("x+ x-");
  EXPECT_EQ(sim::typed.substr(sim::typed.size() - 1), u"x");
  ExpectAllOver();
}

}  // namespace

// A replayed key that never comes back to the hook (the system dropped it,
// or another program's hook took it) must not keep the keyboard held back:
// two timer ticks without progress, and the held keys go on undecided.
TEST_F(HeldBackTest, AReplayThatNeverComesBackEndsTheHoldingAtTheSecondTick) {
  sim::duringSendInput = [this] {
    // During the result's last batch the window in front becomes one that
    // drops whatever VELM sends next: the replayed w+.
    if (output.stage == OutputStage::Typing && output.length - output.sent <= outputBatch) sim::Elevate(notepad);
  };
  Play("C+ C- l+ l- l+ l- w+ w-");
  Pump();
  sim::duringSendInput = nullptr;
  ASSERT_TRUE(output.replayInFlight);
  Play("@tick");
  EXPECT_EQ(output.stage, OutputStage::Replaying) << "one tick without progress is no stall yet";
  Play("@tick");
  EXPECT_EQ(CountLines(NewLines(), "[WARN] A replayed key did not come back; passing the held keys on as they are."),
            1u);
  sim::integrityOfProcess.erase(sim::ProcessOf(notepad));
  Play("x+ x-");
  EXPECT_EQ(HeldCount(), 0u);
  EXPECT_EQ(output.stage, OutputStage::None);
  EXPECT_EQ(sim::Utf8(sim::typed.substr(sim::typed.size() - 1)), "x");
}

// VELM's own events that never come back through the hook (dropped into a
// window that went out of reach unnoticed, taken by another hook) hold the
// keys after them back only until the timer's second tick: then every key
// goes on, in order.
TEST_F(HeldBackTest, OwnEventsThatNeverComeBackHoldKeysOnlyUntilTheSecondTick) {
  ReleaseTable(table);
  table = ComposeTable{};
  Load({{u"ae", u"\u00e6"}});
  ClearRecords();
  Play("C+ C- a+ a-");
  // Raised out of VELM's reach before the last key, which the hook still
  // sees: the result goes nowhere.
  sim::Elevate(notepad);
  sim::hookSeesElevatedInput = true;
  Play("e+ e-");
  ASSERT_EQ(sim::droppedInput.size(), 1u);
  sim::integrityOfProcess.erase(sim::ProcessOf(notepad));
  sim::hookSeesElevatedInput = false;
  Play("x+ x-");
  Pump();
  EXPECT_EQ(sim::Utf8(sim::typed), "") << "typed before the result's events, as far as the hook knows";
  EXPECT_GT(HeldCount(), 0u);
  Play("@tick @tick y+ y-");
  EXPECT_EQ(sim::Utf8(sim::typed), "xy");
  ExpectAllOver();
}
