#include "clipboard.h"

// The clipboard takes a movable global block, not the private heap's: once
// SetClipboardData has it, it is the clipboard's. Until then it is ours to
// free.
bool CopyToClipboard(HWND owner, const uint16_t* units, uint64_t length) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>((length + 1) * sizeof(WCHAR)));
  if (block == nullptr) return false;
  WCHAR* text = static_cast<WCHAR*>(GlobalLock(block));
  memcpy(text, units, static_cast<size_t>(length) * sizeof(WCHAR));
  text[length] = 0;
  GlobalUnlock(block);
  bool taken = false;
  if (OpenClipboard(owner)) {
    EmptyClipboard();
    taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
  }
  if (!taken) GlobalFree(block);
  return taken;
}
