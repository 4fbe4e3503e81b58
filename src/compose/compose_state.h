// What the keyboard hook, the matcher and the menu share while the program
// runs. Everything here lives on the main thread: the hook procedure and the
// window procedure take turns on it, so nothing is locked.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

struct ComposeTable;
struct TrieEdge;

enum class HookState : int32_t {
  Idle = 0,             // only a compose key-down is of interest
  AwaitingRelease = 1,  // compose key pressed and swallowed, not yet released
  CollectingHeld = 2,   // another key went down while the compose key is held
  Collecting = 3,       // compose key released; keys go to the matcher
  Disabled = 4,         // switched off from the menu; everything passes
};

// The units of a sequence kept for the tip of a failed one.
constexpr uint32_t typedRoom = 24;

struct ComposeState {
  const ComposeTable* table;  // the published table, read-only
  HookState hookState;
  const TrieEdge* position;  // where the next unit is looked up; &table->root between sequences
  HWND targetWindow;         // foreground window when collecting began
  // The units typed into the sequence so far: all counted, the first
  // typedRoom kept. None at the root.
  WCHAR typed[typedRoom];
  uint32_t typedCount;
};

// Zero at start (Idle, no table); start-up publishes the table into it.
extern ComposeState composeState;

// Between sequences the next unit is looked up at the table's root, and
// nothing is typed.
void ReturnToRoot();
// Ends a sequence with an error beep, unless the configuration switched it
// off, and with the tray icon's failed look: Idle at the root.
void AbortSequence();
// Ends a sequence without a beep (the user was elsewhere): Idle at the root.
void ForgetSequence();
