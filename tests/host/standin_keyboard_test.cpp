// The stand-in's keyboard is a model of Windows' documented rules; a model
// kinder than Windows hides faults, so its own rules are checked here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/sim.h"
#include "platform/win32.h"

namespace {

class StandInKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override { sim::Reset(); }
  static std::u16string Typed(const std::vector<DWORD>& scanCodes) {
    sim::typed.clear();
    for (DWORD scan : scanCodes) sim::Tap(scan);
    return sim::typed;
  }
};

// A hook that swallows every F12 and types "ab" in its place.
LRESULT CALLBACK SwallowF12(int code, WPARAM wParam, LPARAM lParam) {
  const KBDLLHOOKSTRUCT& e = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  if ((e.flags & LLKHF_INJECTED) == 0 && e.vkCode == VK_F12) {
    if ((e.flags & LLKHF_UP) == 0) {
      INPUT inputs[2] = {};
      for (int i = 0; i < 2; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wScan = static_cast<WORD>(u'a' + i);
        inputs[i].ki.dwFlags = KEYEVENTF_UNICODE;
      }
      SendInput(2, inputs, sizeof(INPUT));
    }
    return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(StandInKeyboardTest, ScanCodesGiveTheVirtualKeysOfTheFocusedLayout) {
  struct Row {
    HKL layout;
    DWORD scan;
    bool numLock;
    DWORD vk;
  };
  const Row rows[] = {
      {sim::layoutUs, 0x15, false, 'Y'},         {sim::layoutGerman, 0x15, false, 'Z'},
      {sim::layoutFrench, 0x10, false, 'A'},     {sim::layoutGerman, 0x0C, false, VK_OEM_4},
      {sim::layoutUs, 0x4F, true, VK_NUMPAD0 + 1}, {sim::layoutUs, 0x4F, false, VK_END},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scan);
    sim::SwitchLayout(row.layout);
    sim::keyToggled[VK_NUMLOCK] = row.numLock;
    sim::hooked.clear();
    sim::Tap(row.scan);
    ASSERT_EQ(sim::hooked.size(), 2u);
    EXPECT_EQ(sim::hooked[0].data.vkCode, row.vk);
    EXPECT_EQ(sim::hooked[0].data.scanCode, row.scan);
  }
}

TEST_F(StandInKeyboardTest, ApplicationsTranslateWithTheirLayoutShiftCapsLockAltGrAndDeadKeys) {
  sim::SwitchLayout(sim::layoutGerman);
  EXPECT_EQ(Typed({0x29, 0x1E}), u"\u00e2");        // ^ then a
  EXPECT_EQ(Typed({0x29, 0x30}), u"^b");            // does not combine: both
  EXPECT_EQ(Typed({0x29, 0x39}), u"^");             // with space: the accent
  EXPECT_EQ(Typed({0x29, 0x29}), u"^^");            // two dead keys
  sim::Type(u"\u20ac@\"\u00dfZ");                   // AltGr, Shift
  EXPECT_EQ(sim::typed, u"^^\u20ac@\"\u00dfZ");
  sim::Tap(0x3A);                                   // Caps Lock: letters only
  EXPECT_EQ(Typed({0x27, 0x02, 0x15}), u"\u00d61Z");
  sim::Press(0x2A, false);
  EXPECT_EQ(Typed({0x27, 0x15}), u"\u00f6z");       // Shift undoes it
  sim::Press(0x2A, true);
  // AltGr comes as left Ctrl with the right Alt key.
  sim::hooked.clear();
  sim::Tap(0x38, true);
  ASSERT_EQ(sim::hooked.size(), 4u);
  EXPECT_EQ(sim::hooked[0].data.vkCode, DWORD{VK_LCONTROL});
  EXPECT_EQ(sim::hooked[1].data.vkCode, DWORD{VK_RMENU});
}

TEST_F(StandInKeyboardTest, ALayoutSwitchReachesTheFocusedThreadAndOthersTakeItWithTheFocus) {
  HWND second = sim::AddApplicationWindow(u"Second");
  sim::SwitchLayout(sim::layoutFrench);
  EXPECT_EQ(sim::LayoutOf(sim::ThreadOf(sim::otherApplication)), sim::layoutFrench);
  EXPECT_EQ(sim::LayoutOf(sim::ThreadOf(second)), sim::layoutUs);
  EXPECT_EQ(GetKeyboardLayout(0), sim::layoutUs);  // the program's own thread
  sim::Activate(second);
  EXPECT_EQ(GetKeyboardLayout(GetWindowThreadProcessId(second, nullptr)), sim::layoutFrench);
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetGUIThreadInfo(0, &info));
  EXPECT_EQ(info.hwndFocus, second);
  EXPECT_EQ(info.hwndActive, second);
  info.cbSize = 0;
  EXPECT_FALSE(GetGUIThreadInfo(0, &info));
}

TEST_F(StandInKeyboardTest, OnlyEventsThatPassReachTheSystemState) {
  sim::hook = SwallowF12;
  sim::Press(0x58, false);  // F12, swallowed
  EXPECT_TRUE(sim::physicalDown[VK_F12]);
  EXPECT_EQ(GetAsyncKeyState(VK_F12), 0);
  sim::Press(0x2A, false);
  EXPECT_NE(GetAsyncKeyState(VK_LSHIFT), 0);
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT), 0);
  // The program thread's table was taken at its first question and does
  // not follow input that goes to other windows.
  sim::Press(0x2A, true);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  sim::Press(0x2A, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  EXPECT_NE(GetAsyncKeyState(VK_SHIFT), 0);
}

TEST_F(StandInKeyboardTest, InjectedEventsComeAfterTheEventBeingHandledAndAheadOfWaitingOnes) {
  for (bool reentrant : {false, true}) {
    SCOPED_TRACE(reentrant);
    sim::Reset();
    sim::hook = SwallowF12;
    sim::reentrantInjection = reentrant;
    sim::duringSendInput = [] { sim::TypeKeys("x"); };  // arrives while the hook is busy
    sim::TypeKeys("1");
    sim::Tap(0x58);
    sim::duringSendInput = nullptr;
    sim::TypeKeys("2");
    EXPECT_EQ(sim::typed, u"1abx2");
    // Either way the hook sees the injected events right after the F12
    // press, ahead of the key that arrived meanwhile.
    std::vector<DWORD> order;
    for (const sim::LowLevelEvent& e : sim::hooked) order.push_back(e.data.vkCode);
    std::vector<DWORD> f12 = {VK_F12, VK_PACKET, VK_PACKET};
    EXPECT_EQ(std::vector<DWORD>(order.begin() + 2, order.begin() + 5), f12);
  }
}

TEST_F(StandInKeyboardTest, EventsWaitWhileTheProgramIsBusy) {
  sim::hook = SwallowF12;
  sim::busy = true;
  sim::TypeKeys("ab");
  EXPECT_TRUE(sim::hooked.empty());
  EXPECT_EQ(sim::typed, u"");
  sim::Drain();
  EXPECT_EQ(sim::hooked.size(), 4u);
  EXPECT_EQ(sim::typed, u"ab");
}

}  // namespace
