// The hook swallows the keys of a sequence, Shift among them, so neither the
// system nor this thread's keyboard state ever sees them go down, and
// TranslateMessage would make "a" of a re-posted Shift+A. The window keeps
// this thread's keyboard state in step with the re-posted modifier keys, so
// that capitals (and AltGr characters) in sequences come out as typed.
#pragma once

#include "../platform/win32.h"

// For each re-posted key message, before the keys that follow it are
// translated: a Shift, Ctrl or Alt key going down or up.
void FollowModifierKey(UINT message, WPARAM virtualKey);

// A sequence starts with no modifier held (the compose press was not
// vetoed), so whatever an earlier sequence left behind is cleared.
void ReleaseModifierKeys();
