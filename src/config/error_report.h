// Shows the collected configuration errors: a question box and, when the
// user wants it, a resizable dialog with the whole error text.
#pragma once

#include "../platform/win32.h"
#include "unit_list.h"

// Terminates the text with one NUL unit, asks, and shows the dialog on Yes.
// The list stays the caller's; the answer changes nothing for the caller.
void ShowConfigErrors(ErrorList& errors);
// The dialog procedure of the error list; lParam of WM_INITDIALOG is the
// NUL-terminated text, which the dialog only reads.
INT_PTR CALLBACK ErrorListDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
