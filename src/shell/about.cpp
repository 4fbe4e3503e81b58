#include "about.h"

#include "../../res/resource.h"
#include "../app/entry.h"
#include "../log/log.h"

void ShowAboutDialog() {
  LogLine(LogLevel::Info, "Creating about dialog…");
  // Modeless and without an owner: the dialog lives on its own until the
  // user closes it, and nobody keeps its handle.
  HWND dialog = CreateDialogParamW(programInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, AboutDialogProc, 0);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(dialog)});
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  bool okPressed = message == WM_COMMAND && LOWORD(wParam) == IDC_ABOUT_OK;
  if (!okPressed && message != WM_CLOSE) return FALSE;
  LogLine(LogLevel::Info, "Destroying the about dialog.");
  DestroyWindow(dialog);
  return TRUE;
}
