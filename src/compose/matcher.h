// The matcher: one step down the sequence trie per typed UTF-16 unit, and
// the Unicode keystrokes that type a found sequence's result.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// Handles one UTF-16 unit of a key the hook took for a sequence; a complete
// sequence's result is typed before it returns, or, when it is long, begun
// (output.h).
void MatchCharacter(uint16_t unit);
// One INPUT_KEYBOARD event through SendInput; returns what SendInput does.
UINT SendKeyEvent(uint16_t virtualKey, uint16_t scanCode, uint32_t flags);
