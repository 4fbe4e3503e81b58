// The keys typed while a long result is being typed. The result goes out in
// batches from the window thread, and input that arrives between two
// batches would land inside it; so the hook holds back every key event
// that is not VELM's own until the result is out, and then replays them in
// the order they came, one at a time, each marked as replayed. The same
// goes for the keys that reach the hook before VELM's own events are back:
// SendInput puts those events behind the input queued already. A replayed
// event reaches the hook like a typed one and is decided when it arrives,
// against the key state of that moment, as if it had just been typed: it
// may start or end a sequence, and pass or be swallowed.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// "VELR" in ASCII: the extra information of a replayed key event. It is not
// VELM's own mark, because a replayed key is to be decided, not passed.
constexpr ULONG_PTR replayMark = 0x56454C52;

inline bool IsReplayed(const KBDLLHOOKSTRUCT& event) {
  return (event.flags & LLKHF_INJECTED) != 0 && event.dwExtraInfo == replayMark;
}

// How many key events the hook can hold. Presses stop being held (they are
// dropped, with their releases) while fewer than heldReleaseRoom places are
// left, so that the release of every key held down still finds a place.
constexpr uint32_t heldCapacity = 512;
constexpr uint32_t heldReleaseRoom = 256;

// The hook's first question while a result is being typed or keys are
// being replayed: true when the event is held back (or dropped) and is to
// be swallowed. VELM's own events pass; the replayed event that was awaited
// is let through to be decided.
bool HoldBack(const KBDLLHOOKSTRUCT& event);

// Sends VELM's own key events (results, keys handed on), counted on their way
// until they come back through the hook. Returns how many went in.
UINT SendOwnInput(INPUT* events, UINT count);

// On the window thread once the result is out: sends the earliest held
// event, marked as replayed, unless one is on its way already. With none
// left, the output is over.
void ReplayNext();

// Forgets every held event and ends the output: for a restart of the
// keystroke path (a desktop switch, a hook installed again). The release
// of a key the system has down goes on, so that it is not left down there.
void ForgetHeldBack();

// Events held now.
uint32_t HeldCount();
// The oldest of them as the hook saw it, while any is held: where the held
// keys begin, for the checks of what a restart forgets.
KBDLLHOOKSTRUCT OldestHeldEvent();

// On the window thread's timer: when the output made no progress since the
// last tick, its next turn is asked for again, or, when a replayed event
// never came back to the hook, the held events go to the system undecided,
// so that no key stays held back for ever.
void CheckHeldBackStalled();
