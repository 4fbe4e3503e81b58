// The low-level keyboard hook: recognises the compose key, takes the keys of
// a sequence away from the foreground window and re-posts them to the hidden
// window, where the matcher sees their characters.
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
// Re-posts one key event to mainWindow as the keyboard message it was.
void PostKeyToWindow(uint32_t message, uint32_t vkCode, uint32_t scanCode, uint32_t flags);

// Ends a sequence with an error beep: Idle at the root.
void AbortSequence();
// Switches the compose key on (Idle at the root) or off (Disabled).
void EnableCompose();
void DisableCompose();
