// What a key of a sequence types, decided when the hook sees it, as the
// focused window would have typed it: with that window's keyboard layout
// (each thread has its own, and VELM's hidden window never gets the
// switches the user makes), and with Shift, Ctrl, Alt and Caps Lock as they
// are at that key, the ones the hook swallowed included.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// The latest layout a focused thread reported, null before the first: since
// Windows 8 the input switch is the user's, so it is the user's current one.
extern HKL lastReportedLayout;

// Up to `capacity` UTF-16 units of the key's character(s); a dead key gives
// its accent as a character of its own. 0 for a key without a character.
// The compose key never counts as a modifier. The layout's pending dead key
// is left as it is, so the application still gets the one it was typing.
int TranslateKey(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, WCHAR* units, int capacity);

// The same for a key of the sequence in progress, without asking the system
// what the sequence knows: the layout is the one its first key was
// translated on, a modifier is down in the system when the hook saw its
// press reach it (none was down when the sequence began: a held modifier
// vetoes the compose press), and a dead key the application waits on is
// the one found at the first key, unless a key reached the application
// since.
int TranslateSequenceKey(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, WCHAR* units, int capacity);
// The foreground window, for a key of the sequence in progress. At its
// first key the same call that finds the window with the focus (whose
// layout the keys are translated on) tells it: the foreground thread's
// active window.
HWND SequenceForeground();
// A sequence begins: its layout, focus and pending dead key are read again
// at its first key.
void StartSequenceTranslation();
// For every event about to reach the system.
void FollowPassedKey(const KBDLLHOOKSTRUCT& event);

// Translates a space once on the thread that runs the hook, before the hook
// exists. Under Wine a process takes a change of the X keymap only on a
// thread that is connected to the display, and a thread is connected by its
// first keyboard call: without this, VELM's thread connects at the first key
// of the first sequence, after a switch it has missed, and its translation
// keeps the keymap VELM started with until the next switch. On Windows it
// changes nothing (the keyboard state is left alone).
void PrepareTranslation();

// Caps Lock as the system has it: set at start-up, then flipped by every
// Caps Lock press that reaches the system (VELM's own thread never sees
// the keyboard, so its key state would go stale).
void SetCapsLockState(bool on);
bool CapsLockState();
// For an event about to reach the system.
void FollowCapsLock(const KBDLLHOOKSTRUCT& event);
