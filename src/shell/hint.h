// The hint: after a pause inside a sequence, a small window near the text
// cursor lists the keys that can come next and what they type, those of
// the included (shipped) sets first. It is no more than a picture: it never
// takes the focus nor a key, stays out of Alt+Tab, and goes the moment the
// sequence ends or another window comes to the front. Everything here runs
// on the window thread; the hook only posts WM_COMPOSE_HINT.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// The timer of the pause, on the hidden window.
constexpr UINT_PTR hintTimerId = 7;
// At most this many continuations are listed.
constexpr int hintRows = 12;
// Room for the hint's text: its rows, a line for the rest, their breaks.
constexpr int hintTextSize = 768;

struct Hint {
  HWND window;  // null until the hint is first shown; then kept, hidden between sequences
  bool shown;
  HFONT font;  // for `fontDpi`, the dpi it was last shown at
  UINT fontDpi;
};
extern Hint hint;
// What the hint shows (or showed last): one row per continuation, the key,
// a tab and what it types, rows set apart by CR LF.
extern WCHAR hintText[hintTextSize];

// WM_COMPOSE_HINT: wParam 1, a sequence goes on (the pause begins again);
// 0, it ended. Either way a hint shown goes.
void OnComposeHint(HWND window, WPARAM wParam);
// WM_TIMER of the hidden window; true when it was the hint's.
bool OnHintTimer(HWND window, WPARAM timer);
// Fills hintText for the sequence in progress; false when there is nothing
// to list (code point entry has no continuations to show).
bool BuildHintText();
