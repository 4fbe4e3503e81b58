// The low-level keyboard hook: recognises the compose key and decides every
// key the moment it happens. A key of a sequence is swallowed, translated
// as the focused window would have typed it and handed to the matcher,
// which types a complete sequence's result before the hook returns; so the
// next key finds the sequence over, and the result lands exactly where the
// sequence was typed. Every other key reaches the application, and a key's
// release always goes where its press went.
#pragma once

#include <stdint.h>

#include "../compose/compose_state.h"
#include "../platform/win32.h"

// Held modifier keys that refuse a compose press, in the order they are asked.
constexpr uint32_t modifierKeyCount = 11;
extern const uint8_t ModifierKeys[modifierKeyCount];

LRESULT CALLBACK KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam);

// True when one of ModifierKeys other than vkCode itself is held down now.
bool ModifierVeto(uint32_t vkCode);

// Switches the compose key on (Idle at the root) or off (Disabled).
void EnableCompose();
void DisableCompose();
