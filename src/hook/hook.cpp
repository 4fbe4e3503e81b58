#include "hook.h"

#include "../compose/compose_state.h"
#include "../compose/matcher.h"
#include "../compose/table.h"
#include "../log/log.h"
#include "altgr.h"
#include "elevation.h"
#include "held_back.h"
#include "key_owners.h"
#include "look.h"
#include "own_input.h"
#include "translation.h"
#include "watchdog.h"

const uint8_t ModifierKeys[modifierKeyCount] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU,  VK_RMENU,
                                                VK_LWIN,   VK_RWIN,   VK_NUMLOCK,  VK_SCROLL,   VK_CAPITAL};

namespace {

enum class Decision { Pass, Swallow };

const char* const heldLine = "Compose not released, but another key pressed. Collect and wait for compose release.";
const char* const foregroundLine = "Foreground window changed. Stopping collecting.";
const char* const earlierKeyLine = "Key pressed before the sequence, passing it on.";

uint32_t ComposeKey() { return composeState.table->composeKey; }

// The key's characters, one unit at a time to the matcher; a unit left over
// after a sequence completed reaches it in Idle and is only logged.
void MatchKey(const KBDLLHOOKSTRUCT& event) {
  WCHAR units[8];
  int count = TranslateSequenceKey(event, ComposeKey(), units, 8);
  for (int i = 0; i < count; ++i) MatchCharacter(units[i]);
}

// Collecting goes on only while the window it began in has the foreground.
// Asked at each press: a release is swallowed whatever the window, and the
// next press finds the change.
bool ForegroundChanged() {
  if (SequenceForeground() == composeState.targetWindow) return false;
  AbortSequence();
  LogLine(LogLevel::Hook, foregroundLine);
  return true;
}

// A key for the application, with the modifiers a sequence left held; into
// an elevated window they would be dropped unseen, so the key goes alone,
// and so it does once one was in front until the window thread has started
// afresh: the modifiers may have been let go of there, where the hook
// could not see it.
Decision PassOn(const KBDLLHOOKSTRUCT& event) {
  if (!HoldsModifiers(ComposeKey()) || ForegroundOutOfReach() || OutOfReachSeen()) return Decision::Pass;
  return HandOverModifiers(event, ComposeKey()) ? Decision::Swallow : Decision::Pass;
}

void AcceptCompose(const KBDLLHOOKSTRUCT& event) {
  StartSequenceTranslation();
  TakeKey(event);
  composeState.hookState = HookState::AwaitingRelease;
  LogLine(LogLevel::Hook, "Compose pressed, waiting for release.");
}

// Idle: a compose press starts a sequence unless a modifier is held.
Decision ComposePressInIdle(const KBDLLHOOKSTRUCT& event) {
  if (ModifierVeto(event.vkCode)) {
    LogLine(LogLevel::Hook, "A modifier key is down, ignoring compose press.");
    if (HandOverAltGrControl(event)) return Decision::Swallow;
    return PassOn(event);
  }
  AcceptCompose(event);
  return Decision::Swallow;
}

// A press of a key that nobody holds yet, or that the system holds. AltGr's
// left Ctrl is not the left Ctrl chosen as the compose key.
Decision DecidePress(const KBDLLHOOKSTRUCT& event, uint32_t place) {
  bool isCompose = place == ComposeKey();
  HookState state = composeState.hookState;
  if (state == HookState::Idle && !isCompose) return PassOn(event);
  if (state != HookState::Idle && state != HookState::AwaitingRelease && state != HookState::CollectingHeld &&
      state != HookState::Collecting) {
    return PassOn(event);
  }
  // Before the compose press is decided: the keys held belong to no
  // sequence now, and a modifier the hook holds may be down in the system
  // after all, and then it refuses the press.
  if (state == HookState::Idle) StartSequenceKeys();
  // The auto-repeat of a key whose press reached the system goes there too:
  // a key held from before the compose press is the application's.
  if (SystemHasDown(place)) {
    if (state != HookState::Idle) LogLine(LogLevel::Hook, earlierKeyLine);
    return Decision::Pass;
  }
  // VELM cannot type into a window of a higher integrity level: there the
  // compose key is an ordinary key.
  if (state == HookState::Idle) return ForegroundOutOfReach() ? Decision::Pass : ComposePressInIdle(event);
  // The key that shows the foreground changed is the new window's, decided
  // as in Idle: a compose press starts a sequence there.
  if (state == HookState::Collecting && ForegroundChanged()) return DecidePress(event, place);
  TakeKey(event);
  if (state == HookState::Collecting) {
    MatchKey(event);
    return Decision::Swallow;
  }
  if (state == HookState::AwaitingRelease) {
    composeState.hookState = HookState::CollectingHeld;
    composeState.targetWindow = SequenceForeground();
  }
  LogLine(LogLevel::Hook, heldLine);
  MatchKey(event);
  return Decision::Swallow;
}

// Another press of a key the hook holds: its auto-repeat.
Decision DecideRepeat(const KBDLLHOOKSTRUCT& event, uint32_t place, KeyOwner owner) {
  bool isCompose = place == ComposeKey();
  bool ofSequence = owner == KeyOwner::Sequence;
  switch (composeState.hookState) {
    case HookState::Idle:
      // A held compose key is one press, whatever its repeats: held on after
      // its sequence ended, it starts no other.
      break;
    case HookState::AwaitingRelease:
    case HookState::CollectingHeld:
      if (isCompose) break;
      if (ofSequence) {
        LogLine(LogLevel::Hook, heldLine);
        MatchKey(event);
      }
      break;
    case HookState::Collecting:
      if (!ForegroundChanged() && ofSequence) MatchKey(event);
      break;
    case HookState::Disabled:
      break;
  }
  return Decision::Swallow;
}

// The release of a key the hook holds: swallowed like its press.
void DecideRelease(uint32_t place, KeyOwner owner) {
  ReleaseKey(place);
  switch (composeState.hookState) {
    case HookState::AwaitingRelease:
    case HookState::CollectingHeld:
      if (place == ComposeKey()) {
        composeState.hookState = HookState::Collecting;
        LogLine(LogLevel::Hook, "Compose released. Collecting sequence.");
        composeState.targetWindow = GetForegroundWindow();
      } else if (owner == KeyOwner::Sequence) {
        LogLine(LogLevel::Hook, "Another key released before compose was.");
        AbortSequence();
      }
      break;
    case HookState::Collecting:
    case HookState::Idle:
    case HookState::Disabled:
      break;
  }
}

bool InSequence() {
  HookState state = composeState.hookState;
  return state == HookState::AwaitingRelease || state == HookState::CollectingHeld || state == HookState::Collecting;
}

Decision Decide(const KBDLLHOOKSTRUCT& event) {
  uint32_t place = KeyPlace(event);
  KeyOwner owner = OwnerOf(place);
  // Taken by the hook, yet down in the system: pressed again where the hook
  // could not see (an elevated window), so its repeats and its release are
  // the system's too. Asked only while such a window is in front: the
  // keys are read from the system again once it is gone.
  if (owner != KeyOwner::System && SystemHasDown(place)) {
    ReleaseKey(place);
    owner = KeyOwner::System;
  }
  if ((event.flags & LLKHF_UP) != 0) {
    if (owner == KeyOwner::System) {
      if (InSequence()) LogLine(LogLevel::Hook, earlierKeyLine);
      return Decision::Pass;
    }
    DecideRelease(place, owner);
    return Decision::Swallow;
  }
  bool repeat = IsAutoRepeat(place);
  if (owner != KeyOwner::System) {
    if (repeat) return DecideRepeat(event, place, owner);
    ReleaseKey(place);
  }
  return DecidePress(event, place);
}

// The tray icon follows the state each event leaves.
Decision DecideAndShow(const KBDLLHOOKSTRUCT& event) {
  Decision decision = Decide(event);
  FollowLook();
  return decision;
}

// VELM's own events (results, modifiers handed on) and Unicode keys pass
// untouched. Everything else is decided like the keyboard's, other
// programs' input too: on-screen keyboards and remappers type the compose
// key and sequences as well.
bool PassesUntouched(const KBDLLHOOKSTRUCT& event) { return IsOwnInput(event) || event.vkCode == VK_PACKET; }

// A key held back and replayed is decided as if just typed.
Decision DecideEvent(const KBDLLHOOKSTRUCT& event) {
  NoteHookEvent(event);
  if (!PassesUntouched(event)) {
    bool enabled = composeState.hookState != HookState::Disabled;
    if (SwallowAltGrControl(event, ComposeKey(), enabled)) return Decision::Swallow;
    if (DecideAndShow(event) == Decision::Swallow) return Decision::Swallow;
  }
  FollowCapsLock(event);
  FollowPassedKey(event);
  FollowSystemKey(event);
  return Decision::Pass;
}

}  // namespace

LRESULT CALLBACK KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  if (nCode == HC_ACTION) {
    const KBDLLHOOKSTRUCT& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    // Lines go to the buffer only: a file write here is a wait that counts
    // against the system's hook timeout.
    bool held = HoldLogWrites(true);
    // While a long result is typed, the keys typed meanwhile wait for it.
    Decision decision = HoldBack(event) ? Decision::Swallow : DecideEvent(event);
    HoldLogWrites(held);
    if (decision == Decision::Swallow) return 1;
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

bool ModifierVeto(uint32_t vkCode) {
  for (uint8_t key : ModifierKeys) {
    // A compose key that is itself a modifier is down by its own press.
    if (key == vkCode) continue;
    if (SystemHasDown(key)) return true;
  }
  // AltGr's left Ctrl, which has a place of its own.
  return SystemHasDown(altGrControlPlace);
}

void EnableCompose() {
  LogLine(LogLevel::Info, "Enabling the compose key.");
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
}

void DisableCompose() {
  LogLine(LogLevel::Info, "Disabling the compose key.");
  composeState.hookState = HookState::Disabled;
}
