// The notification-area icon and its popup menu: the program's only visible
// presence while it runs.
#pragma once

#include "../platform/win32.h"

// The icon is known to the shell by the hidden window and this number.
constexpr UINT TRAY_ICON_ID = 42;

// The tray menu, loaded on first use and kept until the process ends; its
// check mark on "Compose enabled" is the record of whether composing is on.
extern HMENU trayMenu;

// True when the shell took the icon; it shows the look last asked for.
bool AddTrayIcon(HWND window);
void RemoveTrayIcon(HWND window);
// Shows a TrayLook (the wParam of WM_TRAY_LOOK): its icon and tip, the
// plain tip saying so when the window in front is out of reach (lParam 1).
void ShowTrayLook(HWND window, WPARAM look, LPARAM outOfReach);
// Shows the icon resource with the tip, whatever the look.
void ShowTrayIcon(HWND window, int icon, const WCHAR* tip);
// Loads trayMenu if it is still null; a failure leaves it null for the next try.
void LoadTrayMenu();
// Opens the popup menu at the cursor, owned by the window.
void ShowTrayMenu(HWND window);
// Switches the compose key off or on and flips the menu's check mark with it.
void ToggleCompose();
// Destroys the window, which ends the program with exit code 0.
void ExitFromMenu(HWND window);
