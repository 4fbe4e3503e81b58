// AltGr's left Ctrl. On a layout with AltGr, Windows sends a left Ctrl key
// event of its own in front of each right Alt event, with scan code 0x21D
// (a left Ctrl the user presses has 0x1D) and the same time stamp. With
// right Alt as the compose key that Ctrl belongs to the compose key: the
// hook swallows its press and its release, so it neither refuses the
// compose press (the veto sees no Ctrl held) nor reaches the application.
// When the compose press goes to the application after all (refused by a
// modifier held), the Ctrl goes in front of it, and the application gets
// AltGr as it was pressed. A left Ctrl the user presses is never this one.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"
#include "key_owners.h"

// Before an event is decided: true when it is AltGr's Ctrl, right Alt is
// the compose key and the hook swallows it. A Ctrl handed on with its
// right Alt is the system's; its repeats are decided as usual. With the
// compose key switched off, a new press is not swallowed. Whatever the
// compose key, a left Ctrl's release (the user's or AltGr's) that the
// system has is swallowed while the other left Ctrl holds the system's one
// down, and when no left Ctrl is down there.
bool SwallowAltGrControl(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, bool enabled);

// A right Alt press about to go to the application: sends the Ctrl it came
// with (same time stamp, swallowed) and the right Alt, in one SendInput
// call. True when they went in and the event itself is to be swallowed.
bool HandOverAltGrControl(const KBDLLHOOKSTRUCT& event);

// Forgets a swallowed Ctrl, as after a restart of the keystroke path.
void ForgetAltGrControl();
