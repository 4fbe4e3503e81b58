#include "about.h"

#include "../../res/resource.h"
#include "../app/entry.h"
#include "../log/log.h"
#include "dpi.h"

namespace {

// The template's places, in dialog units of the message font.
const PlacedControl aboutControls[] = {
    {IDC_ABOUT_TITLE, 37, 12, 226, 12},
    {IDC_ABOUT_OK, 227, 52, 35, 14},
    {IDC_ABOUT_NOTICE, 7, 47, 79, 8},
    {IDC_ABOUT_VERSION, 7, 32, 255, 8},
};
const int aboutTexts[] = {IDC_ABOUT_TITLE, IDC_ABOUT_OK, IDC_ABOUT_NOTICE, IDC_ABOUT_VERSION};
constexpr short aboutWidth = 270, aboutHeight = 73;

// The program's icon at the large icon's size for the dpi; the icon the
// template gave is the dialog manager's, a later one ours.
void ShowIcon(HWND dialog, UINT dpi, bool ours) {
  HWND control = GetDlgItem(dialog, IDC_ABOUT_ICON);
  HICON icon = LoadIconForDpi(IDI_APP, SM_CXICON, dpi);
  if (icon == nullptr) return;
  LRESULT before = SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  if (ours && before != 0) DestroyIcon(reinterpret_cast<HICON>(before));
}

void LayOut(HWND dialog, bool again) {
  DialogBase base = FitDialogFont(dialog, aboutTexts, 4);
  PlaceControls(dialog, base, aboutControls, 4);
  RECT icon = DialogPixels(base, 7, 7, 0, 0);
  int size = MetricForDpi(SM_CXICON, WindowDpi(dialog));
  MoveWindow(GetDlgItem(dialog, IDC_ABOUT_ICON), icon.left, icon.top, size, size, TRUE);
  ShowIcon(dialog, WindowDpi(dialog), again);
  RECT client = DialogPixels(base, 0, 0, aboutWidth, aboutHeight);
  SetClientSize(dialog, client.right, client.bottom);
}

void ReleaseLooks(HWND dialog) {
  ReleaseDialogFont(dialog, IDC_ABOUT_TITLE);
  LRESULT icon = SendMessageW(GetDlgItem(dialog, IDC_ABOUT_ICON), STM_GETICON, 0, 0);
  if (icon != 0) DestroyIcon(reinterpret_cast<HICON>(icon));
}

}  // namespace

void ShowAboutDialog() {
  LogLine(LogLevel::Info, "Creating about dialog…");
  // Modeless and without an owner: the dialog lives on its own until the
  // user closes it, and nobody keeps its handle.
  HWND dialog = CreateDialogParamW(programInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, AboutDialogProc, 0);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(dialog)});
}

// Laid out anew at its dpi when it opens and when it moves to a monitor of
// another dpi; the default handling goes on after (the focus, painting).
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LayOut(dialog, false);
      return FALSE;
    case WM_DPICHANGED:
      TakeSuggestedRect(dialog, lParam);
      LayOut(dialog, true);
      return TRUE;
    case WM_DESTROY:
      ReleaseLooks(dialog);
      return FALSE;
    default:
      break;
  }
  bool okPressed = message == WM_COMMAND && LOWORD(wParam) == IDC_ABOUT_OK;
  if (!okPressed && message != WM_CLOSE) return FALSE;
  LogLine(LogLevel::Info, "Destroying the about dialog.");
  DestroyWindow(dialog);
  return TRUE;
}
