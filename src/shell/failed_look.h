// The tray icon's answer to a failed sequence: a red look for a moment, its
// tip naming the keys that led nowhere ("VELM: no sequence a x"), then back
// to the look the compose key's state asks for. It shows with the beep or
// without it, for users who do not hear one.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// The hidden window's timer that ends the failed look.
constexpr UINT_PTR failedTimerId = 3;
constexpr UINT failedMilliseconds = 1500;

// While it stands, the plain look waits; composing and off end it at once.
extern bool failedLookShown;

// WM_SEQUENCE_FAILED: the failed look with the keys of failedKeys.
void ShowFailedLook(HWND window);
// Its timer ran out, or another look takes over.
void EndFailedLook(HWND window);

// "VELM: no sequence a x" into a tip of 64 units: each key as printable
// text (a space as ␣, a control character as its picture), set apart by
// spaces; what does not fit ends in "…".
void FailedTipText(WCHAR* tip, const WCHAR* keys, uint32_t kept, uint32_t count);
