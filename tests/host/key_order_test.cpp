// Keys in the orders people type them: fast, with rollover, with keys and
// the compose key held, with Caps Lock, Shift, AltGr and dead keys, after
// layout switches, and while the program is still busy with earlier keys.
// Every row ends with every key up, and checks what the focused application
// typed, the beeps, and that each key's release reached the system exactly
// when its press did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard_fixture.h"

namespace {

using keyboard::Sequences;

class KeyOrderTest : public keyboard::KeyboardTest {};

const Sequences sequences = {
    {u"ae", u"\u00e6"},     {u"AE", u"\u00c6"},     {u"o/", u"\u00f8"},  {u"\"a", u"\u00e4"},
    {u"^a", u"\u00e2"},     {u"\u00df\u00df", u"\u1e9e"}, {u"@a", u"\u00aa"}, {u"[]", u"\u27e6\u27e7"},
    {u"sm", u"\U0001F600"}, {u"\u00f6\u00e4", u"\u0152"},
};

struct OrderRow {
  const char* why;
  const char* keys;
  std::u16string typed;
  size_t beeps;
  uint32_t composeKey;
};

const OrderRow orderRows[] = {
    // Keys right after a sequence are the application's, in their place.
    {"typing on after a sequence", "C+ C- a+ a- e+ e- x+ x-", u"\u00e6x", 0, VK_APPS},
    {"the next key pressed before the last one of the sequence is up", "C+ C- a+ a- e+ x+ e- x-", u"\u00e6x", 0,
     VK_APPS},
    {"sequences and words in a burst", "C+ C- a+ a- e+ C+ e- C- o+ o- /+ k+ /- k- C+ C- [+ [- ]+ Space+ ]- Space-",
     u"\u00e6\u00f8k\u27e6\u27e7 ", 0, VK_APPS},
    // Every release where its press went: the menu key's release would open
    // a context menu, a Ctrl or Alt left down makes every key a shortcut.
    {"a sequence completed with compose held", "C+ a+ e+ e- a- C- x+ x-", u"\u00e6x", 0, VK_APPS},
    {"another key released before compose: aborted, then plain typing", "C+ a+ a- e+ e- C- x+ x-", u"ex", 1,
     VK_APPS},
    {"compose held through one auto-repeat: one press, so x is a sequence's and leads nowhere", "C+ C* C- x+ x-", u"",
     1, VK_APPS},
    {"compose held through two auto-repeats, then a sequence", "C+ C* C* C- a+ a- e+ e-", u"\u00e6", 0, VK_APPS},
    {"a mismatch while compose is held", "C+ q+ q- C- x+ x-", u"x", 1, VK_APPS},
    {"a compose tap after a foreground change starts a sequence there, which x ends",
     "C+ C- a+ a- @other C+ C- x+ x-", u"", 2, VK_APPS},
    // Rollover: a key down before the compose key is the application's.
    {"rollover from a word into a sequence", "w+ C+ w- C- a+ a- e+ e-", u"w\u00e6", 0, VK_APPS},
    {"a letter held across the compose tap", "w+ C+ C- w- a+ a- e+ e-", u"w\u00e6", 0, VK_APPS},
    {"a letter held from before repeats while collecting", "w+ C+ C- w* a+ w- a- e+ e-", u"ww\u00e6", 0, VK_APPS},
    // A key pressed again after others is pressed anew, even when its last
    // release went past the hook: only the key pressed last auto-repeats.
    {"the last key of a sequence released on the secure desktop, then typed again",
     "C+ C- a+ a- e+ @secure x+ x- e+ e-", u"\u00e6xe", 0, VK_APPS},
    {"the same, and pressed again inside the next sequence", "C+ C- a+ a- e+ @secure C+ C- a+ a- e+ e-",
     u"\u00e6\u00e6", 0, VK_APPS},
    // A vetoed compose press stays the application's, repeats and all.
    {"right Ctrl as compose: vetoed by Shift, repeating after Shift is up", "Shift+ RCtrl+ Shift- RCtrl* RCtrl- a+ a-",
     u"a", 0, VK_RCONTROL},
    {"right Alt as compose: the same", "Shift+ AltGr+ Shift- AltGr* AltGr- a+ a-", u"a", 0, VK_RMENU},
    // Keys inside a sequence go nowhere else.
    {"Alt+F4 inside a sequence", "C+ C- Alt+ F4+ F4- Alt- a+ a- e+ e-", u"\u00e6", 0, VK_APPS},
    {"F10 inside a sequence", "C+ C- F10+ F10- a+ a- e+ e-", u"\u00e6", 0, VK_APPS},
    {"Alt+Space inside a sequence: a space, which leads nowhere", "C+ C- Alt+ Space+ Space- Alt- x+ x-", u"x", 1,
     VK_APPS},
    // Characters as the focused window would type them.
    {"Caps Lock on", "Caps+ Caps- C+ C- a+ a- e+ e- Caps+ Caps-", u"\u00c6", 0, VK_APPS},
    {"Caps Lock on and Shift", "Caps+ Caps- C+ C- Shift+ a+ a- e+ e- Shift- Caps+ Caps-", u"\u00e6", 0, VK_APPS},
    {"Shift pressed inside", "C+ C- Shift+ a+ a- e+ e- Shift-", u"\u00c6", 0, VK_APPS},
    {"Shift held on through the next sequence and after it",
     "C+ C- Shift+ a+ a- e+ e- C+ C- a+ a- e+ e- b+ b- Shift-", u"\u00c6\u00c6B", 0, VK_APPS},
    {"Shift released before the next compose press stays out of it",
     "C+ C- Shift+ a+ a- e+ e- Shift- C+ C- a+ a- e+ e-", u"\u00c6\u00e6", 0, VK_APPS},
    {"Shift held from before: the compose key is the application's", "Shift+ C+ C- a+ a- Shift-", u"A", 0, VK_APPS},
    {"Shift held from before, then pressed inside", "Shift+ C+ C- Shift- C+ C- Shift+ a+ a- e+ e- Shift-", u"\u00c6",
     0, VK_APPS},
    {"German: Shift+2 is a double quote", "@de C+ C- Shift+ 2+ 2- Shift- a+ a-", u"\u00e4", 0, VK_APPS},
    {"German: the \u00df key", "@de C+ C- \u00df+ \u00df- \u00df+ \u00df-", u"\u1e9e", 0, VK_APPS},
    {"German: \u00f6 and \u00e4", "@de C+ C- \u00f6+ \u00f6- \u00e4+ \u00e4-", u"\u0152", 0, VK_APPS},
    {"German: an AltGr character", "@de C+ C- AltGr+ q+ q- AltGr- a+ a-", u"\u00aa", 0, VK_APPS},
    {"German: a dead key inside is its accent, and the application's dead key is left alone",
     "@de C+ C- ^+ ^- a+ a- e+ e- ^+ ^- e+ e-", u"\u00e2e\u00ea", 0, VK_APPS},
    {"French: capitals with Shift on AZERTY", "@fr C+ C- Shift+ a+ a- e+ e- Shift-", u"\u00c6", 0, VK_APPS},
    {"US, then German, then French in the focused window",
     "C+ C- Shift+ '+ '- Shift- a+ a- @de C+ C- Shift+ 2+ 2- Shift- a+ a- @fr C+ C- \"+ \"- a+ a-",
     u"\u00e4\u00e4\u00e4", 0, VK_APPS},
    {"a window that gets the focus takes the user's layout",
     "@de @other C+ C- Shift+ 2+ 2- Shift- a+ a-", u"\u00e4", 0, VK_APPS},
};

TEST_F(KeyOrderTest, OrderTable) {
  for (const OrderRow& row : orderRows) {
    SCOPED_TRACE(std::string(row.why) + ": " + row.keys);
    ReleaseTable(table);
    table = ComposeTable{};
    Load(sequences, row.composeKey);
    ClearRecords();
    for (HWND window : {notepad, other}) sim::LayoutOf(sim::ThreadOf(window)) = sim::layoutUs;
    sim::userLayout = sim::layoutUs;
    sim::keyToggled[VK_CAPITAL] = false;
    SetCapsLockState(false);
    sim::pendingDeadKey = 0;

    Play(row.keys);

    EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(row.typed));
    EXPECT_EQ(sim::beeps.size(), row.beeps);
    EXPECT_EQ(PairingFaults(), "");
    EXPECT_EQ(composeState.hookState, HookState::Idle);
    // Nothing is posted to the program's window but the icon's looks: each
    // sequence shows composing while it is collected and plain after it.
    std::vector<TrayLook> looks = PostedLooks();
    EXPECT_EQ(looks.size() % 2, 0u);
    for (size_t i = 0; i < looks.size(); ++i) {
      EXPECT_EQ(looks[i], i % 2 == 0 ? TrayLook::Composing : TrayLook::Plain) << i;
    }
  }
}

// The keys a fast typist presses while the result is going out land after
// it, never inside it: a surrogate pair stays whole.
TEST_F(KeyOrderTest, KeysArrivingWhileAResultIsTypedLandAfterIt) {
  for (bool reentrant : {false, true}) {
    SCOPED_TRACE(reentrant ? "hook called inside SendInput, as under Wine" : "after the hook returns, as on Windows");
    ReleaseTable(table);
    table = ComposeTable{};
    Load(sequences);
    ClearRecords();
    sim::reentrantInjection = reentrant;
    int calls = 0;
    sim::duringSendInput = [&] {
      if (++calls == 1) sim::TypeKeys(" quick");
    };
    Play("C+ C- [+ [- ]+ ]-");
    sim::duringSendInput = [&] {
      if (++calls == 2) sim::TypeKeys(" x");
    };
    Play("C+ C- s+ s- m+ m-");
    EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(u"\u27e6\u27e7 quick\U0001F600 x"));
    ASSERT_EQ(sim::sendInputCalls.size(), 2u);
    EXPECT_EQ(sim::sendInputCalls[0].size(), 2u);
    EXPECT_EQ(sim::sendInputCalls[1].size(), 2u);
    EXPECT_EQ(PairingFaults(), "");
    sim::duringSendInput = nullptr;
  }
}

// While the program's thread is busy every key waits; delivered later in
// one go, each is still decided in its place.
TEST_F(KeyOrderTest, KeysThatWaitForABusyProgramKeepTheirPlaces) {
  Load(sequences);
  sim::busy = true;
  Play("C+ C- a+ a- e+ e- x+ x- C+ C- o+ o- /+ /- y+ C+ y- C- Shift+ a+ a- e+ e- Shift- z+ z-");
  EXPECT_EQ(sim::typed, u"");
  sim::Drain();
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(u"\u00e6x\u00f8y\u00c6z"));
  EXPECT_EQ(PairingFaults(), "");
}

// Under Wine, X's input method composes a dead key before any hook sees it:
// the composed key's press comes as VK_NONAME and its release under the
// letter's own key, so that press never gets a release. Swallowed inside a
// sequence, the next such press, after other keys, is a new one for the
// application, not an auto-repeat to swallow.
TEST_F(KeyOrderTest, APressWhoseReleaseCameUnderAnotherKeyIsNewAfterOtherKeys) {
  Load(sequences);
  auto composedUnderWine = [] {  // ^ then o on a German keymap, as Wine 8 reports them
    sim::Key(VK_OEM_8, false, 0x65);
    sim::Key(VK_OEM_8, true, 0x65);
    sim::Key(VK_OEM_7, true, 0x64);
    sim::Key(VK_NONAME, false, 0);
    sim::Key('O', true, 0x18);
  };
  Play("C+ C-");
  composedUnderWine();
  Play("x+ x-");  // leads nowhere
  EXPECT_EQ(composeState.hookState, HookState::Idle);
  EXPECT_EQ(sim::beeps.size(), 1u);
  size_t before = sim::passed.size();
  composedUnderWine();
  std::vector<DWORD> passed;
  for (size_t i = before; i < sim::passed.size(); ++i) passed.push_back(sim::passed[i].data.vkCode);
  EXPECT_EQ(passed, (std::vector<DWORD>{VK_OEM_8, VK_OEM_8, VK_OEM_7, VK_NONAME, 'O'}));
  EXPECT_EQ(composeState.hookState, HookState::Idle);
}

// When the modifiers cannot be handed on (SendInput refused), the key still
// reaches the application, as it came.
TEST_F(KeyOrderTest, AKeyWhoseModifiersCannotBeHandedOnGoesAlone) {
  Load(sequences);
  Play("C+ C- Shift+ a+ a- e+ e-");
  sim::FailNth(sim::Fn::SendInput, 1);
  Play("b+ b-");
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(u"\u00c6b"));
  Play("c+ c- Shift-");
  EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(u"\u00c6bC"));
  EXPECT_EQ(PairingFaults(), "");
}

// Another program may send many keys in one SendInput call (a remapper's or
// a text expander's keys, an on-screen keyboard's): they all wait in the
// input stream before the hook sees the first, and what the hook sends comes
// behind them. So they wait for VELM's own events, which land where the key
// that caused them was: a result before the key typed after it, a key
// handed on with Shift before its own release, and before the release of a
// Shift sent in the same call.
TEST_F(KeyOrderTest, AnotherProgramsKeysSentInOneCallKeepTheirOrder) {
  auto key = [](WORD vk, WORD scanCode, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
  };
  auto tap = [&](WORD vk, WORD scanCode) { return std::vector<INPUT>{key(vk, scanCode, false), key(vk, scanCode, true)}; };
  auto join = [](std::initializer_list<std::vector<INPUT>> parts) {
    std::vector<INPUT> all;
    for (const std::vector<INPUT>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Row {
    const char* why;
    const char* before;
    bool shiftSentByThatProgram;
    std::vector<INPUT> call;
    const char* after;
    std::u16string typed;
  };
  const Row rows[] = {
      {"a whole sequence and the key after it", "", false,
       join({tap(VK_APPS, 0x5D), tap('A', 0x1E), tap('E', 0x12), tap('X', 0x2D)}), "", u"\u00e6x"},
      {"a key after a sequence that left Shift held on the keyboard", "C+ C- Shift+ a+ a- e+ e-", false,
       tap('B', 0x30), "Shift-", u"\u00c6B"},
      {"the same with Shift sent by that program, its release in the call", "C+ C-", true,
       join({tap('B', 0x30), {key(VK_LSHIFT, 0x2A, true)}}), "", u"\u00c6B"},
  };
  for (bool reentrant : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.why) + (reentrant ? ", the hook called inside SendInput" : ""));
      ReleaseTable(table);
      table = ComposeTable{};
      Load(sequences);
      ClearRecords();
      sim::reentrantInjection = reentrant;
      Play(row.before);
      if (row.shiftSentByThatProgram) {
        sim::InjectOther(VK_LSHIFT, false, 0, 0x2A);
        Play("a+ a- e+ e-");
      }
      std::vector<INPUT> call = row.call;
      ASSERT_EQ(SendInput(static_cast<UINT>(call.size()), call.data(), sizeof(INPUT)), call.size());
      // What waited is replayed from the window thread.
      Pump();
      Play(row.after);
      EXPECT_EQ(sim::Utf8(sim::typed), sim::Utf8(row.typed));
      EXPECT_EQ(PairingFaults(), "");
      EXPECT_EQ(HeldCount(), 0u);
      EXPECT_EQ(composeState.hookState, HookState::Idle);
    }
  }
}

}  // namespace
