// Every key event VELM sends carries this mark in its extra information, so
// that the hook can tell VELM's own typing from input that other programs
// inject (on-screen keyboards, remappers), which it decides like the keys of
// a keyboard.
#pragma once

#include "../platform/win32.h"

// "VELM" in ASCII: unlikely to be what another program puts there.
constexpr ULONG_PTR ownInputMark = 0x56454C4D;

// One keyboard event as VELM sends it: every other field zero, the mark set.
void OwnKeyEvent(INPUT& input, WORD vk, WORD scanCode, DWORD flags);

inline bool IsOwnInput(const KBDLLHOOKSTRUCT& event) {
  return (event.flags & LLKHF_INJECTED) != 0 && event.dwExtraInfo == ownInputMark;
}
