// What the hook asks ToUnicodeEx for a key of a sequence: the layout of the
// thread with the focus, the modifiers as they physically are (the compose
// key never among them), Caps Lock as the system has it, and the flag that
// leaves a pending dead key alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "keyboard_fixture.h"

namespace {

class TranslationTest : public keyboard::KeyboardTest {
 protected:
  void SetUp() override {
    keyboard::KeyboardTest::SetUp();
    Load({{u"ae", u"\u00e6"}, {u"AE", u"\u00c6"}});
  }
  // Translates one key as the hook does for a sequence.
  std::u16string Translate(DWORD vk, DWORD scanCode) {
    KBDLLHOOKSTRUCT event{vk, scanCode, 0, 0, 0};
    WCHAR units[8];
    int n = TranslateKey(event, composeKey, units, 8);
    return std::u16string(units, units + n);
  }
  static bool Down(const sim::TranslationCall& call, int vk) { return (call.keyState[vk] & 0x80) != 0; }
};

TEST_F(TranslationTest, UsesTheLayoutOfTheThreadWithTheFocusAndLeavesTheKeyboardStateAlone) {
  sim::SwitchLayout(sim::layoutGerman);  // notepad's thread, not the program's
  EXPECT_EQ(Translate('Z', 0x15), u"z");
  // First a space, which types a pending dead key's accent, then the key.
  ASSERT_EQ(sim::translations.size(), 2u);
  EXPECT_EQ(sim::translations[0].virtualKey, static_cast<UINT>(VK_SPACE));
  EXPECT_EQ(sim::translations[1].virtualKey, static_cast<UINT>('Z'));
  for (const sim::TranslationCall& call : sim::translations) {
    EXPECT_EQ(call.layout, sim::layoutGerman);
    EXPECT_EQ(call.flags, 4u);
  }
  EXPECT_EQ(sim::LayoutOf(sim::programThread), sim::layoutUs);
  // The focus may be in a child window; its thread is the one that counts.
  HWND child = sim::AddApplicationWindow(u"Child");
  sim::Activate(child);
  sim::LayoutOf(sim::ThreadOf(child)) = sim::layoutFrench;
  EXPECT_EQ(Translate('A', 0x10), u"a");
  EXPECT_EQ(sim::translations.back().layout, sim::layoutFrench);
}

TEST_F(TranslationTest, WithoutThreadInformationTheForegroundWindowDecidesAndWithoutItTheUsersCurrentLayout) {
  sim::SwitchLayout(sim::layoutGerman);
  sim::FailAlways(sim::Fn::GetGUIThreadInfo);
  Translate('Z', 0x15);
  EXPECT_EQ(sim::translations.back().layout, sim::layoutGerman);
  sim::foreground = nullptr;
  Translate('Z', 0x15);
  EXPECT_EQ(sim::translations.back().layout, sim::layoutGerman);
}

// A console window's thread reports layout 0, and ToUnicodeEx with 0 would
// take VELM's own thread's layout, which never follows a switch.
TEST_F(TranslationTest, AThreadWithoutALayoutFallsBackToTheUsersCurrentLayoutThenTheDefault) {
  struct Row {
    const char* why;
    bool reports;
    HKL reportedBefore;
    HKL defaultLayout;
    HKL expected;
  };
  const Row rows[] = {
      {"a window that reports its layout", true, sim::layoutFrench, sim::layoutUs, sim::layoutGerman},
      {"a console: the layout a focused thread reported last", false, sim::layoutFrench, sim::layoutUs,
       sim::layoutFrench},
      {"a console before any other window: the default input language", false, nullptr, sim::layoutGerman,
       sim::layoutGerman},
      {"and a default that is the program's own", false, nullptr, sim::layoutUs, sim::layoutUs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    sim::LayoutOf(sim::ThreadOf(notepad)) = sim::layoutGerman;
    sim::layoutlessThreads.clear();
    if (!row.reports) sim::layoutlessThreads.insert(sim::ThreadOf(notepad));
    lastReportedLayout = row.reportedBefore;
    sim::defaultInputLayout = row.defaultLayout;
    Translate('Z', 0x15);
    EXPECT_EQ(sim::translations.back().layout, row.expected);
  }
}

// The application waits on a dead key: the translation takes it out, sees
// the key's own character, and puts the same accent back.
TEST_F(TranslationTest, ADeadKeyPendingInTheApplicationIsSetAsideAndGivenBack) {
  struct Row {
    const char* why;
    HKL layout;
    char16_t pending;
    DWORD vk;
    std::u16string typed;
  };
  const Row rows[] = {
      {"German ^, then a", sim::layoutGerman, u'^', 'A', u"a"},
      {"German \u00b4, then e", sim::layoutGerman, u'\u00b4', 'E', u"e"},
      {"French \u00a8 (Shift+^), then u", sim::layoutFrench, u'\u00a8', 'U', u"u"},
      {"German ^, then the dead key \u00b4 itself", sim::layoutGerman, u'^', VK_OEM_6, u"\u00b4"},
      {"nothing pending", sim::layoutGerman, 0, 'A', u"a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    sim::SwitchLayout(row.layout);
    sim::pendingDeadKey = row.pending;
    sim::translations.clear();
    EXPECT_EQ(Translate(row.vk, 0), row.typed);
    EXPECT_EQ(sim::pendingDeadKey, row.pending);
    // Nothing pending: every call leaves the keyboard state alone.
    if (row.pending == 0) {
      EXPECT_EQ(sim::translations.size(), 2u);
    }
  }
}

TEST_F(TranslationTest, AnAccentThatNoKeyTypesIsLostWithAWarning) {
  sim::SwitchLayout(sim::layoutUs);
  sim::pendingDeadKey = u'\u02db';  // ogonek: no key of the US layout
  EXPECT_EQ(Translate('A', 0x1E), u"a");
  EXPECT_EQ(sim::pendingDeadKey, 0);
  keyboard::Lines lines = NewLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[WARN] The dead key typed before the sequence could not be given back."),
            lines.end());
}

TEST_F(TranslationTest, ModifiersAreDownWhenTheSystemOrTheHookHoldsThemButNeverTheComposeKey) {
  struct Row {
    const char* why;
    uint32_t composeKey;
    KeyOwner leftShift;
    bool rightShiftInSystem;
    bool shift;
  };
  const Row rows[] = {
      {"nothing held", VK_APPS, KeyOwner::System, false, false},
      {"the hook swallowed left Shift's press", VK_APPS, KeyOwner::Sequence, false, true},
      {"and before this sequence", VK_APPS, KeyOwner::Earlier, false, true},
      {"the system has right Shift", VK_APPS, KeyOwner::System, true, true},
      {"right Shift is the compose key", VK_RSHIFT, KeyOwner::System, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    composeKey = row.composeKey;
    heldKeys[VK_LSHIFT].owner = row.leftShift;
    sim::keyDown[VK_RSHIFT] = row.rightShiftInSystem;
    EXPECT_EQ(Translate('A', 0x1E), row.shift ? u"A" : u"a");
    const sim::TranslationCall& call = sim::translations.back();
    EXPECT_EQ(Down(call, VK_SHIFT), row.shift);
    EXPECT_FALSE(Down(call, VK_CONTROL));
  }
}

TEST_F(TranslationTest, AltGrIsLeftCtrlWithRightAltAndADeadKeyGivesItsAccent) {
  sim::SwitchLayout(sim::layoutGerman);
  heldKeys[VK_LCONTROL].owner = KeyOwner::Sequence;
  heldKeys[VK_RMENU].owner = KeyOwner::Sequence;
  EXPECT_EQ(Translate('E', 0x12), u"\u20ac");
  const sim::TranslationCall& call = sim::translations.back();
  EXPECT_TRUE(Down(call, VK_CONTROL) && Down(call, VK_MENU) && Down(call, VK_LCONTROL) && Down(call, VK_RMENU));
  heldKeys[VK_LCONTROL].owner = heldKeys[VK_RMENU].owner = KeyOwner::System;
  EXPECT_EQ(Translate(VK_OEM_5, 0x29), u"^");
  EXPECT_EQ(sim::pendingDeadKey, 0);
  EXPECT_EQ(Translate('A', 0x1E), u"a");
}

// The program's own key state never sees the keyboard: the hook keeps Caps
// Lock itself, from start-up on, with every Caps Lock press that reaches
// the system, and no other.
TEST_F(TranslationTest, CapsLockFollowsThePressesThatReachTheSystem) {
  sim::keyToggled[VK_CAPITAL] = true;
  SetCapsLockState(true);
  EXPECT_EQ(Translate('A', 0x1E), u"A");
  sim::Tap(0x3A);  // to the system: off
  EXPECT_EQ(Translate('A', 0x1E), u"a");
  sim::Press(0x3A, false);
  sim::Press(0x3A, false);  // an auto-repeat does not toggle
  sim::Press(0x3A, true);
  EXPECT_EQ(Translate('A', 0x1E), u"A");
  INPUT press[2] = {};
  press[0].type = press[1].type = INPUT_KEYBOARD;
  press[0].ki.wVk = press[1].ki.wVk = VK_CAPITAL;
  press[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, press, sizeof(INPUT));  // another program's, injected: it toggles too
  EXPECT_EQ(Translate('A', 0x1E), u"a");
  EXPECT_EQ(sim::keyToggled[VK_CAPITAL], false);
  // Caps Lock as the compose key is swallowed and does not toggle.
  ReleaseTable(table);
  table = ComposeTable{};
  Load({{u"ae", u"\u00e6"}}, VK_CAPITAL);
  TapCompose();
  EXPECT_EQ(Translate('A', 0x1E), u"a");
  EXPECT_FALSE(sim::keyToggled[VK_CAPITAL]);
}

}  // namespace
