// What the tray icon shows of the compose key's state: its plain look, a
// second look while a sequence is being collected, and a dimmed one while
// the compose key is switched off. The hook only notes the look that each
// event leaves and asks the hidden window, by a posted message, to show it:
// the keystroke path never calls the shell, and nothing is posted while the
// look stays the same.
#pragma once

#include <stdint.h>

#include "../compose/compose_state.h"

enum class TrayLook : uint8_t { Plain = 0, Composing = 1, Off = 2 };

// Collecting, with the compose key held or released, is composing. A
// compose press not yet released is not: the auto-repeat of a held compose
// key alternates between Idle and AwaitingRelease, and would make the icon
// flicker.
TrayLook LookOf(HookState state);

// The look the window was last asked to show; Plain, the look the icon is
// added with, until the state first changes it. With it, whether the tip
// says that the window in front is out of VELM's reach (elevated).
extern TrayLook shownLook;
extern bool shownOutOfReach;

// Notes the look of the present state and whether the foreground window is
// out of reach and, when either differs from what was shown, posts
// WM_TRAY_LOOK with them (wParam the look, lParam 1 when out of reach) to
// the hidden window. Takes no memory.
void FollowLook();

// The hint of what can come next in a sequence is the window thread's: it
// starts the pause when the look turns to composing and times it from the
// hook's last event. While the hint is on screen the hook tells it, after
// each event it decided, that the sequence goes on (wParam 1) or ended
// (wParam 0), by WM_COMPOSE_HINT. FollowLook calls it.
void FollowHint();
// Set by the window thread while the hint is on screen.
extern volatile bool hintOnScreen;

// The keys of the sequence that failed last, as typed (the first typedRoom
// units of failedKeyCount), for the hidden window's tip.
extern WCHAR failedKeys[typedRoom];
extern uint32_t failedKeyCount;

// A sequence failed: keeps its keys and posts WM_SEQUENCE_FAILED to the
// hidden window, which shows the failed look for a moment. Takes no memory.
void SignalFailedSequence();
