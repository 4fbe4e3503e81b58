#include "look.h"

// Only the hidden window's handle and its private message: the shell
// itself is the window's business.
#include "../shell/window.h"
#include "../compose/table.h"
#include "elevation.h"

TrayLook shownLook;
bool shownOutOfReach;
WCHAR failedKeys[typedRoom];
uint32_t failedKeyCount;

volatile bool hintOnScreen;

TrayLook LookOf(HookState state) {
  if (state == HookState::CollectingHeld || state == HookState::Collecting) return TrayLook::Composing;
  return state == HookState::Disabled ? TrayLook::Off : TrayLook::Plain;
}

// Before the window exists (a failure box of the start-up runs the hook)
// there is nobody to ask, and a post to no window would land in the
// thread's queue.
void FollowLook() {
  FollowHint();
  TrayLook look = LookOf(composeState.hookState);
  bool outOfReach = OutOfReachInFront();
  if ((look == shownLook && outOfReach == shownOutOfReach) || mainWindow == nullptr) return;
  shownLook = look;
  shownOutOfReach = outOfReach;
  PostMessageW(mainWindow, WM_TRAY_LOOK, static_cast<WPARAM>(look), outOfReach ? 1 : 0);
}

// The pause is timed on the window thread, from the look's change into
// composing and the hook's last event, so a sequence typed without a pause
// costs the hook nothing; only a hint on screen is told of each event, to
// follow it at once.
void FollowHint() {
  if (mainWindow == nullptr || !hintOnScreen) return;
  bool goesOn = LookOf(composeState.hookState) == TrayLook::Composing && composeState.table->hintDelay != 0;
  PostMessageW(mainWindow, WM_COMPOSE_HINT, goesOn ? 1 : 0, 0);
}

void SignalFailedSequence() {
  if (mainWindow == nullptr) return;
  uint32_t kept = composeState.typedCount < typedRoom ? composeState.typedCount : typedRoom;
  memcpy(failedKeys, composeState.typed, kept * sizeof(WCHAR));
  failedKeyCount = composeState.typedCount;
  PostMessageW(mainWindow, WM_SEQUENCE_FAILED, 0, 0);
}
