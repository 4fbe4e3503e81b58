// Sharp at every dpi. The manifest makes VELM aware of each monitor's dpi
// (version 2), so Windows no longer stretches its windows as bitmaps: each
// window asks its own dpi, lays itself out in dialog units of the system's
// message font at that dpi, and does so again when it moves to a monitor
// of another dpi (WM_DPICHANGED). Icons are loaded at the size the system
// gives for that dpi. The calls that take a dpi came with Windows 10
// version 1607; they are looked up by name, so that an older Windows still
// loads the program and shows why it will not run.
#pragma once

#include "../platform/win32.h"

// What 4 horizontal and 8 vertical dialog units come to in pixels: the
// font's average character width and its height.
struct DialogBase {
  int x;
  int y;
};

// The window's dpi; 96 where the system cannot tell.
UINT WindowDpi(HWND window);
// A system metric (SM_CXICON, SM_CXSMICON...) at the dpi.
int MetricForDpi(int index, UINT dpi);
// The icon resource at the size of the metric at the dpi, or null. The
// caller destroys it.
HICON LoadIconForDpi(int resource, int metric, UINT dpi);

// Gives the dialog's controls the message font at the dialog's dpi and
// deletes the one they had from here before; returns the font's base
// units. The controls keep the font until ReleaseDialogFont.
DialogBase FitDialogFont(HWND dialog, const int* controls, int count);
// Deletes the font FitDialogFont gave the control's dialog.
void ReleaseDialogFont(HWND dialog, int control);
// Dialog units to pixels: the rectangle at x, y of size cx by cy.
RECT DialogPixels(DialogBase base, int x, int y, int cx, int cy);
// A control's place in dialog units, as in the template.
struct PlacedControl {
  int id;
  short x, y, cx, cy;
};
// Moves the dialog's controls to their places at the base units.
void PlaceControls(HWND dialog, DialogBase base, const PlacedControl* controls, int count);
// Sizes a top-level window so that its client area is width by height
// pixels, its frame as it is now.
void SetClientSize(HWND window, int width, int height);
// WM_DPICHANGED: the window takes the rectangle Windows suggests (lParam).
void TakeSuggestedRect(HWND window, LPARAM lParam);
