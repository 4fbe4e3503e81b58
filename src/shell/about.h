// The About dialog: a modeless window built from its template and laid out
// at its dpi, opened from the tray menu and closed by its OK button or its
// close box.
#pragma once

#include "../platform/win32.h"

// Opens one more About dialog; each choice of About gets its own.
void ShowAboutDialog();

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
