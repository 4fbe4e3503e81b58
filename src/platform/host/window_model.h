// What the stand-in's user32 parts share among themselves about windows:
// building dialogs from their templates, the control procedures, frames and
// sizes, and the focus. Tests use sim.h instead.
#pragma once

#include "sim.h"

namespace sim {

// A dialog built from template `number` with its controls (WM_SIZE has been
// sent, WM_INITDIALOG not yet); null for a template the stand-in does not know.
HWND BuildDialog(int number, DLGPROC proc);
// After WM_INITDIALOG: the focus to the first tab stop when it returned
// TRUE, and a visible dialog comes to the front if the program has the
// foreground.
void FinishDialog(HWND dialog, INT_PTR initResult);

// The window procedure user32 gives a control class ("Edit", "ListBox"), or
// null for the classes that only hold their text.
WNDPROC ControlProcOf(const std::u16string& className);
// Forgets every control's state.
void ResetControls();

// The widths of a window's frame: caption and borders of a top-level
// window, the border of a control.
RECT FrameOf(const Window& window);
// The client size of a window.
POINT ClientSizeOf(const Window& window);
// Moves and sizes a window (its rect in its parent's client area, on the
// screen for a top-level window) and sends WM_SIZE when the size changed.
void PlaceWindow(HWND window, RECT rect);
// Forgets which windows are minimised.
void ResetGeometry();
// Empties the clipboard, frees every global block and clears its faults.
void ResetClipboard();
// Scales a length at 96 dpi to `dpi`.
int Scaled(int length);

// The window takes the foreground: the focus goes back to the control of it
// that had the focus last, or to the window itself.
void TakeForeground(HWND window);
// The top-level window a window belongs to.
HWND TopLevelOf(HWND window);

// The win events raised while the program's thread was busy, now that it
// waits for messages again.
void DeliverWinEvents();
// The program's thread has just pumped messages: its toggles follow the
// system's (reported).
void SyncThreadToggles();
// A hook call is in progress on the program's thread.
bool HookRunning();
// The foreground window belongs to a process of a higher integrity level
// than the program's.
bool ForegroundIsElevated();
// Closes a process or token handle of session.cpp; false for any other.
bool CloseSecurityHandle(HANDLE handle);

// A new font for a dialog's template, the dialog's own.
HFONT DialogTemplateFont();
// user32's module and its exports that take a dpi.
HMODULE User32Module();
// The object selected into a device context, or null; forgets a font made by
// CreateFontIndirectW (false when it was none).
HGDIOBJ SelectedIn(HDC dc);
bool DropFontRecord(HGDIOBJ object);
FARPROC User32Export(HMODULE module, const std::string& name);

}  // namespace sim
