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
bool userControlHeld;  // the user's own left Ctrl, as the hook last decided it

}  // namespace

bool SwallowAltGrControl(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, bool enabled) {
  if (event.vkCode != VK_LCONTROL) return false;
  bool up = (event.flags & LLKHF_UP) != 0;
  bool ofUser = event.scanCode != altGrControlScan;
  if (ofUser) userControlHeld = !up;
  if (up) {
    // The hook keeps one state for both keys: one of them may have taken
    // the place of the other in a sequence and ended there, or gone on and
    // come up in the system. The other's release then finds no left Ctrl
    // down anywhere, and is swallowed: the hook's view errs only the other
    // way (a key it has up is up in the system). While the user holds the
    // left Ctrl, the system's is the user's, and AltGr's release leaves it.
    // A left Ctrl the hook has down is the system's without asking: the
    // release goes there, as every release of the user's did before.
    if (companion == Companion::None) {
      const HeldKey& key = heldKeys[VK_LCONTROL];
      return key.owner == KeyOwner::System && (userControlHeld || (!key.systemDown && !SystemHasDown(VK_LCONTROL)));
    }
    // While the system holds a left Ctrl (the user's, or this one handed
    // on), a release is the system's; while the hook holds the user's, it is
    // that key's; otherwise it ends the swallowed press.
    if (ofUser && OwnerOf(VK_LCONTROL) != KeyOwner::System) return false;
    bool systemHasIt = SystemHasDown(VK_LCONTROL);
    if (systemHasIt && ofUser) return false;
    // Its end, swallowed or handed on, would let go there of the user's
    // left Ctrl, still held. A left Ctrl the system holds for nobody (its
    // release lost) is freed by it.
    bool swallow = !systemHasIt || userControlHeld;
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

void ForgetAltGrControl() {
  companion = Companion::None;
  userControlHeld = false;
}
