// The keyboard hook: its decision for every state, owner and event, the
// modifier veto, auto-repeat of the compose key, injected events, the
// switch, and that the keystroke path takes no heap memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hook/own_input.h"
#include "keyboard_fixture.h"

namespace {

using keyboard::composeVk;
using keyboard::Lines;

class HookTest : public keyboard::KeyboardTest {};

const char* const heldLine = "Compose not released, but another key pressed. Collect and wait for compose release.";
const char* const foregroundLine = "Foreground window changed. Stopping collecting.";
const char* const earlierLine = "Key pressed before the sequence, passing it on.";
const char* const gotA = "Got character: 97";
const char* const gotB = "Got character: 98";
const char* const gotQ = "Got character: 113";
const char* const prefixLine = "Prefix matches, continue collecting.";
const char* const foundLine = "Sequence found, sending.";
const char* const sendingX = "Sending character: 120";
const char* const noMatch = "No matching sequence found.";

const HookState Idle = HookState::Idle;
const HookState Awaiting = HookState::AwaitingRelease;
const HookState Held = HookState::CollectingHeld;
const HookState Collecting = HookState::Collecting;
const HookState Disabled = HookState::Disabled;

const KeyOwner System = KeyOwner::System;
const KeyOwner Earlier = KeyOwner::Earlier;
const KeyOwner Sequence = KeyOwner::Sequence;

constexpr DWORD C = composeVk;
constexpr bool down = false;
constexpr bool up = true;

struct HookRow {
  const char* why;
  HookState before;
  DWORD vk;
  bool up;
  KeyOwner owner;     // who holds the key when the event comes
  bool systemDown;    // the system has the key down (its press reached it)
  bool otherWindow;   // another window took the foreground since collecting began
  bool swallowed;
  HookState after;
  KeyOwner ownerAfter;
  Lines lines;
  bool beep;
  bool recordsTarget;  // targetWindow becomes the foreground window
  std::u16string typed;
};

// The table holds "ab" -> "x"; in the collecting states "a" is already typed.
const HookRow hookRows[] = {
    {"idle: the compose press starts a sequence", Idle, C, down, System, false, false, true, Awaiting, Sequence,
     {"Compose pressed, waiting for release."}, false, false, u""},
    {"idle: the repeat of a compose press the system got goes there too", Idle, C, down, System, true, false, false,
     Idle, System, {}, false, false, u""},
    {"idle: the release of a compose press the system got goes there", Idle, C, up, System, false, false, false, Idle,
     System, {}, false, false, u""},
    {"idle: the compose key still held after its sequence: its release is swallowed", Idle, C, up, Sequence, false,
     false, true, Idle, System, {}, false, false, u""},
    {"idle: the compose key still held after its sequence repeats: still that one press", Idle, C, down, Earlier,
     false, false, true, Idle, Earlier, {}, false, false, u""},
    {"idle: other keys go to the application", Idle, 'A', down, System, false, false, false, Idle, System, {}, false,
     false, u"a"},
    {"idle: and so do their releases", Idle, 'A', up, System, true, false, false, Idle, System, {}, false, false, u""},
    {"idle: a key of an ended sequence: its release is swallowed", Idle, 'A', up, Sequence, false, false, true, Idle,
     System, {}, false, false, u""},
    {"idle: and its repeats", Idle, 'A', down, Sequence, false, false, true, Idle, Sequence, {}, false, false, u""},
    // Pressed again where the hook could not see, a key it took is down in
    // the system; the hook, which saw none of it, does not ask at every
    // key: the system's keys are read again after every such stretch (the
    // whole-day table), and until then the key is the hook's.
    {"idle: a key the hook took, down in the system unseen: its release is swallowed like its press", Idle, 'A', up,
     Sequence, true, false, true, Idle, System, {}, false, false, u""},
    {"collecting: the same", Collecting, 'A', up, Sequence, true, false, true, Collecting, System, {}, false, false,
     u""},
    {"collecting: and a press of it is its repeat", Collecting, 'A', down, Sequence, true, false, true, Idle, Sequence,
     {gotA, noMatch}, true, false, u""},
    {"awaiting: the compose release starts collecting and records the window", Awaiting, C, up, Sequence, false, true,
     true, Collecting, System, {"Compose released. Collecting sequence."}, false, true, u""},
    {"awaiting: a compose repeat is the same press", Awaiting, C, down, Sequence, false, false, true, Awaiting,
     Sequence, {}, false, false, u""},
    {"awaiting: another key collects with compose held and records the window", Awaiting, 'A', down, System, false,
     true, true, Held, Sequence, {heldLine, gotA, prefixLine}, false, true, u""},
    {"awaiting: a key held from before the compose press repeats: the application's", Awaiting, 'A', down, System,
     true, false, false, Awaiting, System, {earlierLine}, false, false, u"a"},
    {"awaiting: a key pressed before compose is released: no abort (rollover)", Awaiting, 'A', up, System, true, false,
     false, Awaiting, System, {earlierLine}, false, false, u""},
    {"awaiting: a key of the sequence before is released: nothing happens", Awaiting, 'A', up, Earlier, false, false,
     true, Awaiting, System, {}, false, false, u""},
    {"held: the compose release records the window again", Held, C, up, Sequence, false, true, true, Collecting,
     System, {"Compose released. Collecting sequence."}, false, true, u""},
    {"held: a compose repeat is the same press", Held, C, down, Sequence, false, false, true, Held, Sequence, {},
     false, false, u""},
    {"held: a further key is matched at once", Held, 'B', down, System, false, false, true, Idle, Sequence,
     {heldLine, gotB, foundLine, sendingX}, false, false, u"x"},
    {"held: a key of this sequence released before compose aborts, swallowed", Held, 'A', up, Sequence, false, false,
     true, Idle, System, {"Another key released before compose was."}, true, false, u""},
    {"held: a key of the sequence before is released: nothing happens", Held, 'A', up, Earlier, false, false, true,
     Held, System, {}, false, false, u""},
    {"held: a key of this sequence repeats: its character again", Held, 'A', down, Sequence, false, false, true, Idle,
     Sequence, {heldLine, gotA, noMatch}, true, false, u""},
    {"held: a key pressed before compose is released and passes", Held, 'A', up, System, true, false, false, Held,
     System, {earlierLine}, false, false, u""},
    {"collecting: a key completes the sequence, typed at once", Collecting, 'B', down, System, false, false, true, Idle,
     Sequence, {gotB, foundLine, sendingX}, false, false, u"x"},
    {"collecting: a key that leads nowhere aborts", Collecting, 'Q', down, System, false, false, true, Idle, Sequence,
     {gotQ, noMatch}, true, false, u""},
    {"collecting: another window took the foreground: the key is that window's", Collecting, 'B', down, System,
     false, true, false, Idle, System, {foregroundLine}, true, false, u"b"},
    {"collecting: a key of the sequence is released", Collecting, 'A', up, Sequence, false, false, true, Collecting,
     System, {}, false, false, u""},
    {"collecting: a release says nothing of the window; the next press finds the change", Collecting, 'A', up,
     Sequence, false, true, true, Collecting, System, {}, false, false, u""},
    {"collecting: the compose key is an ordinary key without a character", Collecting, C, down, System, false, false,
     true, Collecting, Sequence, {}, false, false, u""},
    {"collecting: and its release", Collecting, C, up, Sequence, false, false, true, Collecting, System, {}, false,
     false, u""},
    {"collecting: a key pressed before the sequence is released and passes", Collecting, 'A', up, System, true, false,
     false, Collecting, System, {earlierLine}, false, false, u""},
    {"collecting: and its repeats pass", Collecting, 'A', down, System, true, false, false, Collecting, System,
     {earlierLine}, false, false, u"a"},
    {"collecting: a key of this sequence repeats: its character again", Collecting, 'B', down, Sequence, false, false,
     true, Idle, Sequence, {gotB, foundLine, sendingX}, false, false, u"x"},
    {"collecting: a key of the sequence before repeats: nothing", Collecting, 'B', down, Earlier, false, false, true,
     Collecting, Earlier, {}, false, false, u""},
    {"disabled: a compose press passes", Disabled, C, down, System, false, false, false, Disabled, System, {}, false,
     false, u""},
    {"disabled: other keys pass", Disabled, 'A', down, System, false, false, false, Disabled, System, {}, false, false,
     u"a"},
    {"disabled: a key held from a sequence keeps its release swallowed", Disabled, 'A', up, Sequence, false, false,
     true, Disabled, System, {}, false, false, u""},
    {"disabled: and its repeats", Disabled, 'A', down, Sequence, false, false, true, Disabled, Sequence, {}, false,
     false, u""},
    {"an unknown state passes like disabled", static_cast<HookState>(9), C, down, System, false, false, false,
     static_cast<HookState>(9), System, {}, false, false, u""},
};

// The tray icon's look of each state, as the user sees it.
TrayLook LookShown(HookState state) {
  if (state == Held || state == Collecting) return TrayLook::Composing;
  return state == Disabled ? TrayLook::Off : TrayLook::Plain;
}

TEST_F(HookTest, DecisionTable) {
  Load({{u"ab", u"x"}});
  const TrieEdge* inner = &table.nodes.start[0].edges.start[0];
  for (const HookRow& row : hookRows) {
    SCOPED_TRACE(row.why);
    ClearRecords();
    bool collecting = row.before == Collecting || row.before == Held;
    composeState.hookState = row.before;
    composeState.position = collecting ? inner : &table.root;
    composeState.targetWindow = notepad;
    shownLook = LookShown(row.before);
    Hold(row.vk, row.owner, row.systemDown);
    // Each row's key is the one pressed last: a press of a key held is its auto-repeat.
    lastPressedKey = static_cast<uint8_t>(row.vk);
    if (row.otherWindow) sim::Activate(other);

    bool swallowed = sim::Key(row.vk, row.up, row.vk == C ? 0x5D : 0x1E, row.vk == C ? LLKHF_EXTENDED : 0);

    EXPECT_EQ(swallowed, row.swallowed);
    size_t physicalPassed = 0;
    for (const sim::LowLevelEvent& e : sim::passed) physicalPassed += (e.data.flags & LLKHF_INJECTED) == 0;
    EXPECT_EQ(physicalPassed, row.swallowed ? 0u : 1u);
    EXPECT_EQ(composeState.hookState, row.after);
    EXPECT_EQ(heldKeys[row.vk].owner, row.ownerAfter);
    EXPECT_EQ(NewLines(), Hook(row.lines));
    EXPECT_EQ(sim::beeps, row.beep ? std::vector<UINT>{MB_ICONERROR} : std::vector<UINT>{});
    EXPECT_EQ(composeState.targetWindow, row.recordsTarget ? sim::foreground : notepad);
    EXPECT_EQ(sim::typed, row.typed);
    // Nothing is posted to the program's window but a new look for the icon.
    std::vector<TrayLook> looks;
    if (LookShown(row.after) != LookShown(row.before)) looks.push_back(LookShown(row.after));
    EXPECT_EQ(PostedLooks(), looks);
  }
}

// With a window out of reach in front, whose keys may pass by the hook, a
// key the hook took may have been pressed again there: the hook asks, and
// the key's release and repeats are the system's.
TEST_F(HookTest, WithAWindowOutOfReachInFrontAKeyTheHookTookIsAskedFor) {
  Load({{u"ab", u"x"}});
  const TrieEdge* inner = &table.nodes.start[0].edges.start[0];
  struct Case {
    HookState state;
    bool up;
    std::u16string typed;
  };
  for (const Case& c : {Case{Idle, up, u""}, Case{Collecting, up, u""}, Case{Collecting, down, u"a"}}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.state) << (c.up ? " up" : " down"));
    ClearRecords();
    sim::hookSeesElevatedInput = true;
    sim::Activate(admin);
    composeState.hookState = c.state;
    composeState.position = c.state == Collecting ? inner : &table.root;
    composeState.targetWindow = notepad;
    Hold('A', Sequence, true);
    lastPressedKey = 'A';
    EXPECT_FALSE(sim::Key('A', c.up, 0x1E));
    EXPECT_EQ(heldKeys['A'].owner, System);
    EXPECT_EQ(sim::typed, c.typed);
    EXPECT_TRUE(sim::beeps.empty());
  }
  sim::hookSeesElevatedInput = false;
}

// The system keeps one left Ctrl for the user's and AltGr's: asked about
// AltGr's with the user's down there, its "down" is the user's, and AltGr's
// press in a sequence is one of its keys.
TEST_F(HookTest, WithAWindowOutOfReachInFrontTheUsersLeftCtrlSaysNothingOfAltGrs) {
  Load({{u"ab", u"x"}});
  sim::hookSeesElevatedInput = true;
  sim::Activate(admin);
  EXPECT_FALSE(sim::Key(VK_LCONTROL, false, 0x1D));
  composeState.hookState = Collecting;
  composeState.position = &table.root;
  composeState.targetWindow = admin;
  EXPECT_TRUE(sim::Key(VK_LCONTROL, false, altGrControlScan));
  EXPECT_EQ(heldKeys[altGrControlPlace].owner, Sequence);
  EXPECT_TRUE(heldKeys[VK_LCONTROL].systemDown);
  EXPECT_TRUE(sim::keyDown[VK_LCONTROL]);
  sim::hookSeesElevatedInput = false;
}

// Both left Ctrls taken in a sequence, and the system's one left Ctrl gone
// down where the hook could not see: at the next compose press (here into
// a window out of reach, which gets it as an ordinary key) it may be either
// key's, so both are the system's, and whichever is let go of first lets
// it go there.
TEST_F(HookTest, BothLeftCtrlsTheHookTookAreTheSystemsWhenItHasItsOneDown) {
  Load({{u"ab", u"x"}});
  composeState.hookState = Collecting;
  composeState.position = &table.root;
  composeState.targetWindow = notepad;
  EXPECT_TRUE(sim::Key(VK_LCONTROL, false, altGrControlScan));
  EXPECT_TRUE(sim::Key(VK_LCONTROL, false, 0x1D));
  AbortSequence();
  sim::hookSeesElevatedInput = true;
  sim::Activate(admin);
  sim::keyDown[VK_LCONTROL] = true;
  EXPECT_FALSE(Compose(false));
  EXPECT_EQ(heldKeys[altGrControlPlace].owner, System);
  EXPECT_EQ(heldKeys[VK_LCONTROL].owner, System);
  EXPECT_FALSE(sim::Key(VK_LCONTROL, true, altGrControlScan));
  EXPECT_FALSE(sim::keyDown[VK_LCONTROL]);
  sim::hookSeesElevatedInput = false;
}

// VELM's own events, and Unicode keys from anyone.
TEST_F(HookTest, OwnEventsAndUnicodeKeysPassInEveryStateAndMoveNothing) {
  Load({{u"ab", u"x"}});
  const HookState states[] = {Idle, Awaiting, Held, Collecting, Disabled};
  for (HookState state : states) {
    for (auto [vk, extraInfo] : {std::pair{C, ownInputMark}, std::pair{DWORD{'A'}, ownInputMark},
                                 std::pair{DWORD{VK_PACKET}, ULONG_PTR{0}}}) {
      for (bool isUp : {false, true}) {
        for (KeyOwner owner : {System, Sequence}) {
          SCOPED_TRACE(testing::Message() << "state " << static_cast<int>(state) << " vk " << vk << " up " << isUp
                                          << " owner " << static_cast<int>(owner));
          composeState.hookState = state;
          composeState.targetWindow = notepad;
          heldKeys[vk].owner = owner;
          size_t passedBefore = sim::passed.size();
          EXPECT_FALSE(sim::InjectOther(vk, isUp, extraInfo));
          EXPECT_EQ(sim::passed.size(), passedBefore + 1);
          EXPECT_EQ(composeState.hookState, state);
          EXPECT_EQ(heldKeys[vk].owner, owner);
          EXPECT_EQ(composeState.position, &table.root);
        }
      }
    }
  }
  EXPECT_TRUE(sim::beeps.empty());
  EXPECT_TRUE(sim::translations.empty());
  EXPECT_EQ(NewLines(), Lines{});
}

TEST_F(HookTest, OtherHookCodesArePassedOnUntouched) {
  Load({{u"ab", u"x"}});
  KBDLLHOOKSTRUCT event{C, 0x5D, LLKHF_EXTENDED, 0, 0};
  EXPECT_EQ(KeyboardHookProc(3, WM_KEYDOWN, reinterpret_cast<LPARAM>(&event)), 0);
  EXPECT_EQ(composeState.hookState, Idle);
  EXPECT_EQ(NewLines(), Lines{});
  // The same event with HC_ACTION is swallowed, so the refusal above was the code's doing.
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&event)), 1);
  EXPECT_EQ(composeState.hookState, Awaiting);
}

TEST_F(HookTest, KeyUpIsToldByItsFlagNotByTheMessage) {
  Load({{u"ab", u"x"}});
  KBDLLHOOKSTRUCT press{C, 0x5D, LLKHF_EXTENDED, 0, 0};
  KBDLLHOOKSTRUCT release{C, 0x5D, LLKHF_EXTENDED | LLKHF_UP, 0, 0};
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&press)), 1);
  EXPECT_EQ(KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&release)), 1);
  EXPECT_EQ(composeState.hookState, Collecting);
}

// Held through the hook, or from before VELM started (read from the
// system at start-up), a modifier refuses the compose press.
TEST_F(HookTest, EachModifierHeldVetoesTheComposePress) {
  Load({{u"ab", u"x"}});
  for (bool fromBefore : {false, true}) {
    for (uint8_t modifier : ModifierKeys) {
      SCOPED_TRACE(testing::Message() << int(modifier) << (fromBefore ? " held from before" : ""));
      if (fromBefore) {
        sim::keyDown[modifier] = true;
        ReadSystemKeys();
      } else {
        EXPECT_FALSE(sim::Key(modifier, false));
      }
      EXPECT_FALSE(Compose(false));
      EXPECT_EQ(composeState.hookState, Idle);
      EXPECT_EQ(NewLines(), Hook({"A modifier key is down, ignoring compose press."}));
      EXPECT_FALSE(Compose(true));
      EXPECT_FALSE(sim::Key(modifier, true));
      EXPECT_FALSE(sim::keyDown[modifier]);
    }
  }
  EXPECT_TRUE(sim::beeps.empty());
  // A modifier only the hook holds, pressed inside an earlier sequence, is
  // no reason to refuse: the application does not know it is down.
  Hold(VK_LSHIFT, Earlier, false);
  EXPECT_TRUE(Compose(false));
  EXPECT_EQ(composeState.hookState, Awaiting);
}

// The veto asks the system only about modifiers the hook saw go down, and
// believes its "up": a release on the secure desktop is one the hook never
// saw. Nothing held, nothing asked.
TEST_F(HookTest, VetoAsksOnlyAboutTheModifiersSeenDown) {
  Load({{u"ab", u"x"}});
  ASSERT_EQ(std::vector<int>(ModifierKeys, ModifierKeys + modifierKeyCount),
            (std::vector<int>{VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN,
                              VK_NUMLOCK, VK_SCROLL, VK_CAPITAL}));
  EXPECT_FALSE(ModifierVeto(C));
  EXPECT_EQ(sim::asyncKeyQueries, std::vector<int>{});
  sim::Key(VK_LMENU, false);
  sim::Key(VK_RWIN, false);
  sim::asyncKeyQueries.clear();
  EXPECT_TRUE(ModifierVeto(C));
  EXPECT_EQ(sim::asyncKeyQueries, std::vector<int>{VK_LMENU});
  // Both released where the hook could not see.
  sim::keyDown[VK_LMENU] = sim::keyDown[VK_RWIN] = false;
  sim::asyncKeyQueries.clear();
  EXPECT_FALSE(ModifierVeto(C));
  EXPECT_EQ(sim::asyncKeyQueries, (std::vector<int>{VK_LMENU, VK_RWIN}));
  sim::asyncKeyQueries.clear();
  EXPECT_FALSE(ModifierVeto(C));
  EXPECT_EQ(sim::asyncKeyQueries, std::vector<int>{});
}

TEST_F(HookTest, GenericModifierCodesAndLockTogglesDoNotVeto) {
  Load({{u"ab", u"x"}});
  sim::keyDown[VK_SHIFT] = sim::keyDown[VK_CONTROL] = sim::keyDown[VK_MENU] = true;
  sim::keyToggled[VK_CAPITAL] = sim::keyToggled[VK_NUMLOCK] = sim::keyToggled[VK_SCROLL] = true;
  ReadSystemKeys();
  EXPECT_TRUE(Compose(false));
  EXPECT_EQ(composeState.hookState, Awaiting);
}

TEST_F(HookTest, ComposeKeyThatIsItselfAModifierDoesNotVetoItself) {
  Load({{u"ab", u"x"}});
  for (DWORD key : {DWORD{VK_RMENU}, DWORD{VK_CAPITAL}}) {
    SCOPED_TRACE(key);
    sim::Key(key, false);
    sim::asyncKeyQueries.clear();
    EXPECT_FALSE(ModifierVeto(key));
    EXPECT_EQ(sim::asyncKeyQueries, std::vector<int>{});
    sim::Key(VK_LSHIFT, false);
    EXPECT_TRUE(ModifierVeto(key));
    sim::Key(VK_LSHIFT, true);
    sim::Key(key, true);
  }
}

// However long it is held, a compose key is one press.
TEST_F(HookTest, HoldingTheComposeKeyIsOnePress) {
  for (int repeats = 0; repeats < 5; ++repeats) {
    SCOPED_TRACE(repeats);
    ReleaseTable(table);
    table = ComposeTable{};
    Load({{u"ab", u"x"}});
    ClearRecords();
    EXPECT_TRUE(Compose(false));
    for (int i = 0; i < repeats; ++i) EXPECT_TRUE(Compose(false));
    EXPECT_EQ(composeState.hookState, Awaiting);
    EXPECT_TRUE(sim::beeps.empty());
    EXPECT_TRUE(Compose(true));
    EXPECT_EQ(composeState.hookState, Collecting);
    EXPECT_TRUE(sim::passed.empty());
  }
}

TEST_F(HookTest, DisableAndEnable) {
  Load({{u"ab", u"x"}});
  TapCompose();
  TypeLetter('a');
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

// With the mouse one can switch off while the compose key is held: its
// release, and the releases of the keys of the sequence, stay swallowed.
TEST_F(HookTest, SwitchingOffMidSequenceKeepsEveryKeyPaired) {
  Load({{u"abc", u"x"}});
  Play("C+ a+ b+");
  DisableCompose();
  Play("a- b- C- a+ a-");
  EXPECT_EQ(sim::typed, u"a");
  EXPECT_EQ(PairingFaults(), "");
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

TEST_F(HookTest, TypingWithoutComposeReachesTheApplicationUnchangedAndSilently) {
  Load({{u"ab", u"x"}});
  sim::TypeKeys("Hello, world");
  EXPECT_EQ(sim::typed, u"Hello, world");
  EXPECT_TRUE(sim::translations.empty());
  EXPECT_EQ(NewLines(), Lines{});
}

TEST_F(HookTest, KeystrokePathTakesNoHeapMemory) {
  std::u16string longResult(1000, u'\u00e9');
  Load({{u"ab", u"x"}, {u"ae", u"\U0001F600"}, {u"AE", u"\u00c6"}, {u"q", u"abcdefgh"}, {u"l", longResult}});
  uint64_t allocs = sim::heap.allocCalls;
  uint64_t frees = sim::heap.freeCalls;
  for (int round = 0; round < 200; ++round) {
    Play(round % 2 == 0 ? "C+ C- a+ a- b+ b-" : "C+ C- a+ a- e+ e-");
    Play("C+ C- q+ q- C+ C- k+ k-");                // a sequence; no such sequence
    Play("Shift+ C+ C- Shift- C+ a+ a- C-");        // vetoed; early release
    Play("C+ C- Shift+ a+ a- e+ e- b+ b- Shift-");  // capitals; Shift handed on
    Play("@de C+ C- l+ l- @pump @us");              // another layout, a long result
    Play("w+ C+ w- C- a+ a- b+ b-");                // rollover
  }
  EXPECT_EQ(sim::heap.allocCalls, allocs);
  EXPECT_EQ(sim::heap.freeCalls, frees);
  // The work was done: every round typed its results and beeped twice.
  EXPECT_EQ(sim::beeps.size(), 400u);
  EXPECT_EQ(sim::typed.size(), 100u * 1 + 100u * 2 + 200u * (8 + 2 + 1000 + 2));
  EXPECT_EQ(PairingFaults(), "");
}

}  // namespace

namespace {

using keyboard::Lines;

class CallCountTest : public keyboard::KeyboardTest {};

// The calls counted since the last reset, by kind.
std::map<std::string, uint64_t> CallsByKind() {
  std::map<std::string, uint64_t> calls;
  for (int api = 0; api < static_cast<int>(sim::Api::Count); ++api) {
    if (sim::apiCalls[api] != 0) calls[sim::ApiName(static_cast<sim::Api>(api))] = sim::apiCalls[api];
  }
  return calls;
}

// What one whole sequence asks of the system, typed after a word (so a
// dead key may wait in the application) in a window seen before. Compose
// down: the foreground, for a window out of reach. Compose up: the
// foreground the sequence belongs to, and the tray icon's new look. First
// key: the thread information (the foreground and the focus), the focused
// thread and its layout, the pending dead key, the key's translation. Last
// key: the foreground, the translation, the result, the icon's look again.
// Releases: nothing. Twelve; the result's own event then passes the hook.
// With the hint on (as by default) the same: the window thread times the
// pause itself.
TEST_F(CallCountTest, ComposeAEAsksTheSystemTwelveTimes) {
  Load({{u"ae", u"\u00e6"}});
  ClearRecords();
  Play("C+ C- a+ a- e+ e- x+ x-");
  sim::ResetApiCalls();
  table.hintDelay = 0;
  Play("C+ C- a+ a- e+ e-");
  EXPECT_EQ(sim::typed, u"\u00e6x\u00e6");
  std::map<std::string, uint64_t> expected = {
      {"GetForegroundWindow", 3}, {"GetGUIThreadInfo", 1}, {"GetWindowThreadProcessId", 1},
      {"GetKeyboardLayout", 1},   {"ToUnicodeEx", 3},      {"SendInput", 1},
      {"PostMessageW", 2},        {"CallNextHookEx", 1}};
  EXPECT_EQ(CallsByKind(), expected);
  EXPECT_EQ(sim::ApiCallTotal() - sim::apiCalls[static_cast<int>(sim::Api::CallNextHookEx)], 12u);
  table.hintDelay = defaultHintDelay;
  sim::ResetApiCalls();
  Play("C+ C- a+ a- e+ e-");
  EXPECT_EQ(CallsByKind(), expected);
  EXPECT_EQ(sim::asyncKeyQueries, std::vector<int>{});
}

}  // namespace
