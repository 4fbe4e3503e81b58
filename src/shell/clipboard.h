// Copying text to the clipboard.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// Puts the units on the clipboard as Unicode text, owned by `owner`: the
// clipboard takes its data only from a window. False, with the clipboard
// as it was, when it cannot be had (another program may hold it open).
bool CopyToClipboard(HWND owner, const uint16_t* units, uint64_t length);
