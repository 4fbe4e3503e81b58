#include "altgr.h"

#include "../log/log.h"
#include "held_back.h"
#include "key_owners.h"
#include "own_input.h"

namespace {

enum class Companion : uint8_t {
  None = 0,       // no AltGr Ctrl down
  Swallowed = 1,  // its press swallowed; so will be its release
  Handed = 2,     // handed to the system in front of its right Alt
};

Companion companion;
DWORD companionTime;
// The user's own left Ctrl: as the hook last decided it, and as it last
// arrived (keys held back are decided later, and may be dropped).
bool userControlHeld;
bool userControlDown;

}  // namespace

bool SwallowAltGrControl(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, bool enabled) {
  if (event.vkCode != VK_LCONTROL) return false;
  bool up = (event.flags & LLKHF_UP) != 0;
  bool ofUser = event.scanCode != altGrControlScan;
  if (ofUser) userControlHeld = !up;
  if (up) {
    // The user's release is decided as any release: it is the system's, or
    // the hook's. No release of AltGr's reaches the system without a press.
    if (ofUser) return false;
    // The hook, like the system, keeps one state for both left Ctrls: the
    // user's may have taken the place of AltGr's in a sequence, gone on and
    // come up, and AltGr's release then finds no left Ctrl down there; while
    // the user holds it, the system's is the user's.
    if (companion == Companion::None) {
      return OwnerOf(VK_LCONTROL) == KeyOwner::System && (userControlDown || !SystemHasDown(VK_LCONTROL));
    }
    // Its end, swallowed or handed on, would let go there of the user's left
    // Ctrl, still held. A left Ctrl the system holds for nobody (its
    // release lost) is freed by it.
    bool swallow = !SystemHasDown(VK_LCONTROL) || userControlHeld;
    companion = Companion::None;
    return swallow;
  }
  if (composeKey != VK_RMENU || event.scanCode != altGrControlScan) return false;
  // A Ctrl handed on is the system's while the system holds it. A left Ctrl
  // of the user's let go of meanwhile let it go there as well: this press
  // is a new one.
  if (companion == Companion::Handed && SystemHasDown(VK_LCONTROL)) return false;
  if (!enabled && companion != Companion::Swallowed) return false;
  companion = Companion::Swallowed;
  companionTime = event.time;
  return true;
}

bool HandOverAltGrControl(const KBDLLHOOKSTRUCT& event) {
  if (event.vkCode != VK_RMENU || companion != Companion::Swallowed || event.time != companionTime) return false;
  INPUT events[2];
  OwnKeyEvent(events[0], VK_LCONTROL, static_cast<WORD>(altGrControlScan), 0);
  OwnKeyEvent(events[1], VK_RMENU, static_cast<WORD>(event.scanCode), KEYEVENTF_EXTENDEDKEY);
  if (SendOwnInput(events, 2) != 2) return false;
  companion = Companion::Handed;
  LogLine(LogLevel::Hook, "Passing AltGr on with its left Ctrl.");
  return true;
}

void FollowUserControl(const KBDLLHOOKSTRUCT& event) {
  if (event.vkCode == VK_LCONTROL && event.scanCode != altGrControlScan) {
    userControlDown = (event.flags & LLKHF_UP) == 0;
  }
}

void ForgetAltGrControl() {
  companion = Companion::None;
  userControlHeld = userControlDown = false;
}
