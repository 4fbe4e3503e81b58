/*
 * Fills the caller's INPUT as a marked key event, sending nothing.
 */
#include "own_input.h"

void OwnKeyEvent(INPUT& input, WORD vk, WORD scanCode, DWORD flags) {
  // A zero time lets the system stamp the event itself.
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = scanCode;
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = ownInputMark;
}
