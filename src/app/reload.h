// Reading the configuration again inside the running instance: from the
// menu, after the file changed on disk, after the compose key was chosen
// in the menu, and as the check before a restart. A usable configuration
// replaces the running table between two keys; any other keeps the running
// one composing. No window, menu, hook or process is created for it.
#pragma once

#include "../compose/table.h"
#include "../platform/win32.h"

enum class ReloadCause : uint8_t {
  Menu = 0,       // the user asked: an unusable file shows its box or list
  Automatic = 1,  // the file changed: an unusable file is only announced
};

// The table the service runs with, for reloads to replace; starts the
// watch on the configuration's files. After the tray icon exists.
void KeepConfigurationCurrent(ComposeTable& table);
// True when the new configuration is in use.
bool ReloadConfiguration(ReloadCause cause);
// Reads the configuration into a table of its own and gives it back: true
// when a new instance would start with it; otherwise the user was told.
bool ConfigurationUsable();
// The hidden window's WM_TIMER: the watch's tick and the notice's end.
// False for a timer that is none of these.
bool OnReloadTimer(HWND window, WPARAM timer);
