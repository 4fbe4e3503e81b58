/*
 * Keeps the notice in one fixed buffer. Showing and ending a notice both change trayNotice first
 * and then ask for the look already shown again, so the icon stays while the tip is renewed.
 */
#include "tray_notice.h"

#include "../hook/look.h"
#include "tray.h"

WCHAR trayNotice[64];

namespace {

constexpr size_t noticeUnits = sizeof trayNotice / sizeof trayNotice[0];

// Appends to the text at its NUL; what does not fit is cut.
void Append(WCHAR* text, const WCHAR* more) {
  // The limit is noticeUnits whatever buffer is passed, so each caller's buffer needs at least 64
  // units.
  size_t at = WideLength(text);
  while (*more != 0 && at + 1 < noticeUnits) text[at++] = *more++;
  text[at] = 0;
}

// Digits with a comma between each group of three, as the tip is English.
void AppendGrouped(WCHAR* text, uint64_t value) {
  WCHAR digits[32];
  int count = 0;
  do {
    // count includes commas already placed: 2913 is stored as "319,2" and reversed below to
    // "2,913".
    if (count % 4 == 3) digits[count++] = ',';
    digits[count++] = static_cast<WCHAR>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WCHAR forward[32];
  for (int i = 0; i < count; ++i) forward[i] = digits[count - 1 - i];
  forward[count] = 0;
  Append(text, forward);
}

}  // namespace

void ShowTrayNotice(HWND window, const WCHAR* text, bool passing) {
  trayNotice[0] = 0;
  Append(trayNotice, text);
  ShowTrayLook(window, static_cast<WPARAM>(shownLook), shownOutOfReach ? 1 : 0);
  if (passing) {
    SetTimer(window, noticeTimerId, noticeMilliseconds, nullptr);
  } else {
    // An earlier passing notice may have left its timer running, which must not end this standing
    // one.
    KillTimer(window, noticeTimerId);
  }
}

void EndTrayNotice(HWND window) {
  KillTimer(window, noticeTimerId);
  if (trayNotice[0] == 0) return;
  trayNotice[0] = 0;
  ShowTrayLook(window, static_cast<WPARAM>(shownLook), shownOutOfReach ? 1 : 0);
}

void LoadedNoticeText(WCHAR* text, uint64_t sequences) {
  text[0] = 0;
  Append(text, WIDE("VELM: "));
  AppendGrouped(text, sequences);
  Append(text, sequences == 1 ? WIDE(" sequence loaded") : WIDE(" sequences loaded"));
}

void ErrorNoticeText(WCHAR* text, uint64_t line) {
  text[0] = 0;
  Append(text, WIDE("VELM: error in line "));
  AppendGrouped(text, line);
  Append(text, WIDE(" of the configuration"));
}
