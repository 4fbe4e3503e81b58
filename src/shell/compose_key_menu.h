// The "Compose key" submenu: the keys that work as compose key, the one in
// use checked. Choosing one writes it into the user's configuration file
// and reads the file again.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// True for the submenu's commands.
bool IsComposeKeyCommand(WORD command);
// Puts the check mark on the running compose key's item (none when the
// key is none of them). Before the menu is shown.
void MarkComposeKey();
void ChooseComposeKey(WORD command);
