#include "altgr.h"

#include "../log/log.h"
#include "own_input.h"

namespace {

enum class Companion : uint8_t {
  None = 0,       // no AltGr Ctrl down
  Swallowed = 1,  // its press swallowed; so will be its release
  Handed = 2,     // handed to the system in front of its right Alt
};

Companion companion;
DWORD companionTime;

bool IsAltGrControl(const KBDLLHOOKSTRUCT& event) {
  return event.vkCode == VK_LCONTROL && event.scanCode == altGrControlScan;
}

void KeyDown(INPUT& input, WORD vk, WORD scanCode, DWORD flags) {
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = scanCode;
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = ownInputMark;
}

}  // namespace

bool SwallowAltGrControl(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, bool enabled) {
  if (composeKey != VK_RMENU || !IsAltGrControl(event)) return false;
  bool up = (event.flags & LLKHF_UP) != 0;
  if (up) {
    bool swallow = companion == Companion::Swallowed;
    companion = Companion::None;
    return swallow;
  }
  if (companion == Companion::Handed || (!enabled && companion == Companion::None)) return false;
  companion = Companion::Swallowed;
  companionTime = event.time;
  return true;
}

bool HandOverAltGrControl(const KBDLLHOOKSTRUCT& event) {
  if (event.vkCode != VK_RMENU || companion != Companion::Swallowed || event.time != companionTime) return false;
  INPUT events[2];
  KeyDown(events[0], VK_LCONTROL, static_cast<WORD>(altGrControlScan), 0);
  KeyDown(events[1], VK_RMENU, static_cast<WORD>(event.scanCode), KEYEVENTF_EXTENDEDKEY);
  if (SendInput(2, events, sizeof(INPUT)) != 2) return false;
  companion = Companion::Handed;
  LogLine(LogLevel::Hook, "Passing AltGr on with its left Ctrl.");
  return true;
}

void ForgetAltGrControl() { companion = Companion::None; }
