/*
 * Sizes fonts, icons and controls for a window's dpi, using the per-dpi system calls where user32
 * has them and older ones otherwise. For a layout, FitDialogFont comes first: the base units it
 * returns are what PlaceControls and DialogPixels turn into pixels. No font handle is stored here;
 * the controls hold it, so it is asked back from them when it is replaced or released.
 */
#include "dpi.h"

#include "../app/entry.h"

namespace {

using DpiForWindowCall = UINT(WINAPI*)(HWND);
using MetricsForDpiCall = int(WINAPI*)(int, UINT);
using ParametersForDpiCall = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

constexpr UINT standardDpi = 96;

void* User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(WIDE("user32.dll"));
  return user32 != nullptr ? reinterpret_cast<void*>(GetProcAddress(user32, name)) : nullptr;
}

// The message font's size as the system gives it at the dpi; without the
// call, as it gives it for its own dpi.
bool MessageFontFor(UINT dpi, LOGFONTW& font) {
  NONCLIENTMETRICSW metrics;
  memset(&metrics, 0, sizeof metrics);
  // The system reads cbSize to know which layout it is to fill, and fails on a size it does not
  // know.
  metrics.cbSize = sizeof metrics;
  auto forDpi = reinterpret_cast<ParametersForDpiCall>(User32Function("SystemParametersInfoForDpi"));
  BOOL ok = forDpi != nullptr ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                              : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  font = metrics.lfMessageFont;
  return ok != 0;
}

// A font's dialog base units: its average character width and its height.
DialogBase BaseUnitsOf(HWND window, HFONT font) {
  // Used when there is no device context or no metrics, so that the scaling still has non-zero
  // units.
  DialogBase base = {6, 13};
  HDC dc = GetDC(window);
  if (dc == nullptr) return base;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics;
  if (GetTextMetricsW(dc, &metrics)) base = DialogBase{metrics.tmAveCharWidth, metrics.tmHeight};
  // The old font goes back in before the release, since the caller may later delete this one and
  // it must not stay selected.
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return base;
}

// Adding half the divisor rounds to the nearest pixel: 37 units at base 6 per 4 give (222 + 2) / 4
// = 56 for 55.5.
int Scale(int units, int base, int per) { return (units * base + per / 2) / per; }

HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); }

}  // namespace

UINT WindowDpi(HWND window) {
  auto forWindow = reinterpret_cast<DpiForWindowCall>(User32Function("GetDpiForWindow"));
  UINT dpi = forWindow != nullptr ? forWindow(window) : 0;
  return dpi != 0 ? dpi : standardDpi;
}

int MetricForDpi(int index, UINT dpi) {
  auto forDpi = reinterpret_cast<MetricsForDpiCall>(User32Function("GetSystemMetricsForDpi"));
  return forDpi != nullptr ? forDpi(index, dpi) : GetSystemMetrics(index);
}

HICON LoadIconForDpi(int resource, int metric, UINT dpi) {
  int size = MetricForDpi(metric, dpi);
  return static_cast<HICON>(LoadImageW(programInstance, MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size, 0));
}

// The font of the dialog's template is the dialog's to delete; any other
// font a control holds is one of ours.
DialogBase FitDialogFont(HWND dialog, const int* controls, int count) {
  HFONT before = FontOf(GetDlgItem(dialog, controls[0]));
  LOGFONTW wanted;
  HFONT font = MessageFontFor(WindowDpi(dialog), wanted) ? CreateFontIndirectW(&wanted) : nullptr;
  if (font == nullptr) return BaseUnitsOf(dialog, before);
  for (int i = 0; i < count; ++i) {
    SendMessageW(GetDlgItem(dialog, controls[i]), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // Deleted only after the listed controls have the new font, so that none of them is left with a
  // dead handle.
  if (before != nullptr && before != FontOf(dialog)) DeleteObject(before);
  return BaseUnitsOf(dialog, font);
}

// Call it while the controls still exist, as in WM_DESTROY. One control is enough to ask, as
// FitDialogFont gives them all the same font.
void ReleaseDialogFont(HWND dialog, int control) {
  HFONT font = FontOf(GetDlgItem(dialog, control));
  if (font != nullptr && font != FontOf(dialog)) DeleteObject(font);
}

RECT DialogPixels(DialogBase base, int x, int y, int cx, int cy) {
  int left = Scale(x, base.x, 4), top = Scale(y, base.y, 8);
  return RECT{left, top, left + Scale(cx, base.x, 4), top + Scale(cy, base.y, 8)};
}

void PlaceControls(HWND dialog, DialogBase base, const PlacedControl* controls, int count) {
  for (int i = 0; i < count; ++i) {
    const PlacedControl& c = controls[i];
    RECT r = DialogPixels(base, c.x, c.y, c.cx, c.cy);
    MoveWindow(GetDlgItem(dialog, c.id), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

void SetClientSize(HWND window, int width, int height) {
  RECT outer, client;
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return;
  // With an outer width of 316 and a client width of 300 the frame is 16, so a wanted client width
  // of 400 makes the window 416 wide.
  int frameWidth = (outer.right - outer.left) - client.right;
  int frameHeight = (outer.bottom - outer.top) - client.bottom;
  SetWindowPos(window, nullptr, 0, 0, width + frameWidth, height + frameHeight,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TakeSuggestedRect(HWND window, LPARAM lParam) {
  const RECT* rect = reinterpret_cast<const RECT*>(lParam);
  SetWindowPos(window, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}
