// Shift typed inside a sequence: the hook swallows it like every key of the
// sequence, so the characters come out right only because the window keeps
// this thread's keyboard state in step with the re-posted modifiers.
#include "keyboard_fixture.h"

namespace keyboard {
namespace {

class ModifierStateTest : public KeyboardTest {};

TEST_F(ModifierStateTest, CapitalsInsideASequenceAreTypedAsCapitals) {
  Load({{u"AE", u"\u00c6"}, {u"ae", u"\u00e6"}, {u"E=", u"\u20ac"}});
  struct Case {
    const char* typed;
    std::u16string sent;
  };
  const Case cases[] = {
      {"AE", u"\u00c6"},
      {"ae", u"\u00e6"},  // Shift released in between leaves nothing behind
      {"E=", u"\u20ac"},
      {"Ae", u""},  // no such sequence: a mixed case is not folded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ClearRecords();
    TapCompose();
    sim::TypeKeys(c.typed);
    Pump();
    EXPECT_EQ(SentUnits(), c.sent);
    EXPECT_EQ(composeState.hookState, HookState::Idle);
  }
}

TEST_F(ModifierStateTest, ShiftStillHeldWhenASequenceEndsDoesNotLeakIntoTheNext) {
  Load({{u"AE", u"\u00c6"}, {u"ae", u"\u00e6"}});
  TapCompose();
  sim::Key(VK_LSHIFT, false, 0x2A);
  TypeLetter('a');
  Letter('e', false);
  Pump();
  EXPECT_EQ(SentUnits(), u"\u00c6");
  // The sequence is over: these go to the application, not to the window.
  Letter('e', true);
  EXPECT_FALSE(sim::Key(VK_LSHIFT, true, 0x2A));
  Pump();
  ClearRecords();
  TapCompose();
  sim::TypeKeys("ae");
  Pump();
  EXPECT_EQ(SentUnits(), u"\u00e6");
}

TEST_F(ModifierStateTest, EitherShiftKeyAndItsReleaseAreFollowed) {
  struct Case {
    std::vector<std::pair<UINT, WPARAM>> keys;  // re-posted messages, in order
    bool shiftAfter;
  };
  const Case cases[] = {
      {{{WM_KEYDOWN, VK_LSHIFT}}, true},
      {{{WM_KEYDOWN, VK_RSHIFT}}, true},
      {{{WM_KEYDOWN, VK_LSHIFT}, {WM_KEYDOWN, VK_RSHIFT}, {WM_KEYUP, VK_LSHIFT}}, true},
      {{{WM_KEYDOWN, VK_LSHIFT}, {WM_KEYUP, VK_LSHIFT}}, false},
      {{{WM_KEYDOWN, 'A'}}, false},
  };
  for (const Case& c : cases) {
    for (BYTE& key : sim::threadKeyState) key = 0;
    for (const auto& [message, vk] : c.keys) MainWindowProc(mainWindow, message, vk, 1);
    EXPECT_EQ((sim::threadKeyState[VK_SHIFT] & 0x80) != 0, c.shiftAfter);
  }
  // AltGr arrives as left Ctrl and right Alt; both reach the keyboard state.
  for (BYTE& key : sim::threadKeyState) key = 0;
  MainWindowProc(mainWindow, WM_KEYDOWN, VK_LCONTROL, 1);
  MainWindowProc(mainWindow, WM_SYSKEYDOWN, VK_RMENU, 1);
  EXPECT_NE(sim::threadKeyState[VK_CONTROL] & 0x80, 0);
  EXPECT_NE(sim::threadKeyState[VK_MENU] & 0x80, 0);
  // A new sequence starts with all of them released.
  Load({{u"ae", u"\u00e6"}});
  TapCompose();
  EXPECT_EQ(sim::threadKeyState[VK_CONTROL] & 0x80, 0);
  EXPECT_EQ(sim::threadKeyState[VK_MENU] & 0x80, 0);
  EXPECT_EQ(sim::threadKeyState[VK_RMENU] & 0x80, 0);
}

}  // namespace
}  // namespace keyboard
