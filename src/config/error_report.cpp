#include "error_report.h"

#include "../../res/resource.h"
#include "../app/entry.h"
#include "../app/exit.h"
#include "../log/log.h"
#include "../shell/dpi.h"

namespace {

// The edit control is read-only, so it asks for the colours of static text;
// answering with the window's colours gives it the look of an ordinary field.
INT_PTR PaintLikeAField(HDC dc) {
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
}

const int errorText[] = {IDC_ERROR_TEXT};

// The message font at the dialog's dpi, the template's size in its units.
void FitErrorList(HWND dialog) {
  DialogBase base = FitDialogFont(dialog, errorText, 1);
  RECT client = DialogPixels(base, 0, 0, 330, 200);
  SetClientSize(dialog, client.right, client.bottom);
}

}  // namespace

void ShowConfigErrors(ErrorList& errors) {
  AppendUnit(errors, 0);
  // Not logged: every line of the list is in the log already.
  int answer = ShowBox(WIDE("Errors in the configuration detected, do you want to see the error list?"),
                       MB_ICONERROR | MB_YESNO);
  if (answer != IDYES) return;
  // The list can stay open for as long as the user reads it; the log that
  // goes with it is on disk meanwhile.
  LogFlush();
  DialogBoxParamW(programInstance, MAKEINTRESOURCEW(IDD_ERRORS), nullptr, ErrorListDialogProc,
                  reinterpret_cast<LPARAM>(errors.start));
}

INT_PTR CALLBACK ErrorListDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      FitErrorList(dialog);
      SetWindowTextW(GetDlgItem(dialog, IDC_ERROR_TEXT), reinterpret_cast<const WCHAR*>(lParam));
      return TRUE;
    case WM_DPICHANGED:
      FitDialogFont(dialog, errorText, 1);
      TakeSuggestedRect(dialog, lParam);
      return TRUE;
    case WM_DESTROY:
      ReleaseDialogFont(dialog, IDC_ERROR_TEXT);
      return FALSE;
    case WM_SIZE:
      // The text fills the client area whatever size the user gives the dialog.
      MoveWindow(GetDlgItem(dialog, IDC_ERROR_TEXT), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      return PaintLikeAField(reinterpret_cast<HDC>(wParam));
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}
