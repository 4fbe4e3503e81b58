#include "altgr.h"

#include "../log/log.h"
#include "elevation.h"
#include "held_back.h"
#include "key_owners.h"
#include "own_input.h"

namespace {

// AltGr's Ctrl swallowed with the compose key: so will be its release. Once
// handed on in front of its right Alt it is the system's, and its own key
// state tells the rest.
bool companionSwallowed;
DWORD companionTime;
bool userControlHeld;  // the user's own left Ctrl, as the hook last decided it

// The other left Ctrl holds the system's one down, as the hook saw it: the
// user's while the user holds it, AltGr's while its press is the system's.
bool OtherHoldsSystem(uint32_t place) {
  if (place == altGrControlPlace) return userControlHeld && heldKeys[VK_LCONTROL].systemDown;
  return heldKeys[altGrControlPlace].systemDown;
}

// The system keeps one left Ctrl for the two keys: the first release that
// reaches it lets go of both there. So while the other key holds it down
// in the system, a release only ends its own key, and is swallowed; and a
// release into a system that holds no left Ctrl is swallowed too.
bool SwallowLeftControlRelease(uint32_t place) {
  if (place == altGrControlPlace && companionSwallowed) {
    // The compose key's Ctrl, swallowed with it: so is its release, unless
    // the system holds a left Ctrl for nobody (its release lost past a hook
    // that was gone), which it frees.
    companionSwallowed = false;
    bool systemHasIt = SystemHasDown(VK_LCONTROL) || SystemHasDown(altGrControlPlace);
    return !systemHasIt || OtherHoldsSystem(altGrControlPlace);
  }
  // A key the hook holds is decided as its press was.
  if (OwnerOf(place) != KeyOwner::System) return false;
  // A release whose press went to the system is kept back for the other
  // key, but not while a window out of reach is or was in front: keys may
  // have gone by unseen there, and a release kept back on a view that old
  // could leave the system's left Ctrl down for good.
  if (heldKeys[place].systemDown && !OutOfReachSeen() && OtherHoldsSystem(place)) {
    SetSystemDown(place, false);
    return true;
  }
  return !(heldKeys[place].systemDown || SystemHasDown(place) || SystemHasDown(OtherLeftControl(place)));
}

}  // namespace

bool SwallowAltGrControl(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, bool enabled) {
  if (event.vkCode != VK_LCONTROL) return false;
  bool up = (event.flags & LLKHF_UP) != 0;
  uint32_t place = KeyPlace(event);
  if (place == VK_LCONTROL) userControlHeld = !up;
  if (up) return SwallowLeftControlRelease(place);
  if (composeKey != VK_RMENU || place != altGrControlPlace) return false;
  // A Ctrl whose press went to the system (handed on, or pressed while the
  // compose key was off) is the system's while the system holds it: this
  // is its auto-repeat. A left Ctrl of the user's let go of meanwhile let
  // it go there as well: this press is a new one.
  if (SystemHasDown(altGrControlPlace)) return false;
  if (!enabled && !companionSwallowed) return false;
  companionSwallowed = true;
  companionTime = event.time;
  return true;
}

bool HandOverAltGrControl(const KBDLLHOOKSTRUCT& event) {
  if (event.vkCode != VK_RMENU || !companionSwallowed || event.time != companionTime) return false;
  INPUT events[2];
  OwnKeyEvent(events[0], VK_LCONTROL, static_cast<WORD>(altGrControlScan), 0);
  OwnKeyEvent(events[1], VK_RMENU, static_cast<WORD>(event.scanCode), KEYEVENTF_EXTENDEDKEY);
  if (SendOwnInput(events, 2) != 2) return false;
  companionSwallowed = false;
  LogLine(LogLevel::Hook, "Passing AltGr on with its left Ctrl.");
  return true;
}

void ForgetAltGrControl() {
  companionSwallowed = false;
  userControlHeld = false;
}
