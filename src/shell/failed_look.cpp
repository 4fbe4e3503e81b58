/*
 * Turns the failed keys into a bounded tip, shows it with the failed icon and starts a timer;
 * ending the look stops that timer and redraws from shownLook and shownOutOfReach.
 */
#include "failed_look.h"

#include "../../res/resource.h"
#include "../hook/look.h"
#include "tray.h"

bool failedLookShown;

namespace {

constexpr uint32_t tipUnits = 64;
constexpr WCHAR openBox = 0x2423;
constexpr WCHAR ellipsis = 0x2026;

bool IsHigh(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Control characters have pictures of their own from U+2400 on, DEL at U+2421.
WCHAR Printable(WCHAR unit) {
  if (unit == ' ') return openBox;
  // Tab, 0x09, becomes 0x2409.
  if (unit < 0x20) return static_cast<WCHAR>(0x2400 + unit);
  return unit == 0x7F ? static_cast<WCHAR>(0x2421) : unit;
}

}  // namespace

void FailedTipText(WCHAR* tip, const WCHAR* keys, uint32_t kept, uint32_t count) {
  static const char prefix[] = "VELM: no sequence";
  uint32_t at = 0;
  for (const char* p = prefix; *p != 0; ++p) tip[at++] = static_cast<WCHAR>(*p);
  // Room for a space, a key of two units and the ellipsis, before the NUL.
  uint32_t i = 0;
  while (i < kept) {
    uint32_t length = IsHigh(keys[i]) && i + 1 < kept && IsLow(keys[i + 1]) ? 2 : 1;
    // A one-unit key still fits at 60: the ellipsis lands at 62 and the NUL at 63.
    if (at + 1 + length + 1 >= tipUnits) break;
    tip[at++] = ' ';
    for (uint32_t j = 0; j < length; ++j) tip[at++] = Printable(keys[i + j]);
    i += length;
  }
  // True when room ran out and also when more keys failed than were kept.
  if (i < count) tip[at++] = ellipsis;
  tip[at] = 0;
}

void ShowFailedLook(HWND window) {
  WCHAR tip[tipUnits];
  uint32_t kept = failedKeyCount < typedRoom ? failedKeyCount : typedRoom;
  FailedTipText(tip, failedKeys, kept, failedKeyCount);
  failedLookShown = true;
  ShowTrayIcon(window, IDI_FAILED, tip);
  // Setting the same id again restarts the full wait after another failure.
  SetTimer(window, failedTimerId, failedMilliseconds, nullptr);
}

void EndFailedLook(HWND window) {
  KillTimer(window, failedTimerId);
  if (!failedLookShown) return;
  // Cleared before the redraw, since the plain look waits while it stands.
  failedLookShown = false;
  ShowTrayLook(window, static_cast<WPARAM>(shownLook), shownOutOfReach ? 1 : 0);
}
