// The Sequences window: every loaded sequence with its result and code
// points, narrowed by a filter as the user types; Enter or a double-click
// copies the selected result to the clipboard and closes the window, Escape
// closes it. Modeless and without an owner, like the About dialog, but one
// at a time. Its rows are built when it opens and released when it closes.
#pragma once

#include "../platform/win32.h"
#include "sequence_rows.h"

// The open window, null while there is none.
extern HWND sequencesWindow;
// Its rows, empty while it is closed.
extern SequenceRows sequenceRows;

// Opens the window, or brings the open one to the front.
void ShowSequencesWindow();
// The table was replaced: an open window's rows are built again from the
// new one, under the filter the user typed.
void RefreshSequencesWindow();

INT_PTR CALLBACK SequencesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// For the message loop, before it translates and dispatches a message: the
// window's keyboard interface (Tab, Enter, Escape, and the arrow and page
// keys moving in the list while the filter field has the focus). True when
// the message was handled here.
bool HandleSequencesMessage(MSG& msg);
