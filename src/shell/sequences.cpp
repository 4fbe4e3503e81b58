#include "sequences.h"

#include "../../res/resource.h"
#include "../app/entry.h"
#include "../compose/compose_state.h"
#include "../log/log.h"
#include "clipboard.h"
#include "dpi.h"
#include "names.h"
#include "sequence_rows.h"
#include "window.h"

HWND sequencesWindow;
SequenceRows sequenceRows;

namespace {

SequenceRows& rows = sequenceRows;

// The list's columns: keys, result, the file within a configuration of
// several (else the code points), code points, and with the names file the
// name; tab stops in dialog units.
const int columnStops[] = {64, 136, 220, 300};

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

int Positive(int value) { return value > 0 ? value : 0; }

// The list is refilled whole: drawing waits until every row is in.
void ShowRows(HWND dialog) {
  HWND list = Control(dialog, IDC_SEQUENCES_LIST);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (uint64_t i = 0; i < rows.shownCount; ++i) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ShownRowText(rows, i)));
  }
  // The first row is selected, so that Enter copies the best match at once.
  if (rows.shownCount > 0) SendMessageW(list, LB_SETCURSEL, 0, 0);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  WCHAR count[countTextSize];
  CountText(rows, count);
  SetWindowTextW(Control(dialog, IDC_SEQUENCES_COUNT), count);
}

void Refilter(HWND dialog) {
  WCHAR filter[maxFilterLength + 1];
  LRESULT length = SendMessageW(Control(dialog, IDC_SEQUENCES_FILTER), WM_GETTEXT, maxFilterLength + 1,
                                reinterpret_cast<LPARAM>(filter));
  FilterSequenceRows(*composeState.table, rows, filter, static_cast<uint64_t>(length));
  ShowRows(dialog);
}

// The base units of the window's font at its dpi; zero before it has one.
DialogBase sequencesBase;
const int sequencesControls[] = {IDC_SEQUENCES_LABEL, IDC_SEQUENCES_FILTER, IDC_SEQUENCES_LIST, IDC_SEQUENCES_COUNT};
constexpr short sequencesWidth = 300, sequencesHeight = 212;

// The filter field keeps its height and the label its place; the field
// widens, the list takes all the height between the field and the count,
// and the count stays at the bottom. Distances in dialog units of the
// window's font, so they follow the font and the dpi. As in the template,
// the gaps between the controls are 2/7 of the field's 14 units and the
// count's height 4/7 of them, rounded.
void Layout(HWND dialog, int width, int height) {
  if (sequencesBase.x == 0) return;
  RECT label = DialogPixels(sequencesBase, 7, 9, 30, 8);
  RECT field = DialogPixels(sequencesBase, 40, 7, 0, 14);  // its left, the margin above it, its height
  int marginX = DialogPixels(sequencesBase, 7, 0, 0, 0).left, marginY = field.top, fieldLeft = field.left;
  int fieldHeight = field.bottom - field.top;
  int gap = (2 * fieldHeight + 3) / 7, countHeight = (4 * fieldHeight + 3) / 7;
  int listTop = marginY + fieldHeight + gap;
  int countTop = height - marginY - countHeight;
  MoveWindow(Control(dialog, IDC_SEQUENCES_LABEL), label.left, label.top, label.right - label.left,
             label.bottom - label.top, TRUE);
  MoveWindow(Control(dialog, IDC_SEQUENCES_FILTER), fieldLeft, marginY, Positive(width - fieldLeft - marginX),
             fieldHeight, TRUE);
  MoveWindow(Control(dialog, IDC_SEQUENCES_LIST), marginX, listTop, Positive(width - 2 * marginX),
             Positive(countTop - gap - listTop), TRUE);
  MoveWindow(Control(dialog, IDC_SEQUENCES_COUNT), marginX, countTop, Positive(width - 2 * marginX), countHeight, TRUE);
}

void LayoutNow(HWND dialog) {
  RECT client;
  if (GetClientRect(dialog, &client)) Layout(dialog, client.right, client.bottom);
}

// The message font at the window's dpi, and the template's size in its units.
void FitFont(HWND dialog) {
  sequencesBase = FitDialogFont(dialog, sequencesControls, 4);
  RECT size = DialogPixels(sequencesBase, 0, 0, sequencesWidth, sequencesHeight);
  SetClientSize(dialog, size.right, size.bottom);
  LayoutNow(dialog);
}

// Moved to a monitor of another dpi: the font for it, then the size Windows
// suggests.
void OnDpiChanged(HWND dialog, LPARAM lParam) {
  sequencesBase = FitDialogFont(dialog, sequencesControls, 4);
  TakeSuggestedRect(dialog, lParam);
  LayoutNow(dialog);
}

void OnInit(HWND dialog) {
  sequencesWindow = dialog;
  FitFont(dialog);
  LoadNames(nameStore);
  BuildSequenceRows(*composeState.table, rows);
  SendMessageW(Control(dialog, IDC_SEQUENCES_FILTER), EM_LIMITTEXT, maxFilterLength, 0);
  // The file column is there only when the sequences come from several
  // files, the name column only with names.
  WPARAM stops = (composeState.table->origins.size > 0 ? 3 : 2) + (nameStore.file.data != nullptr ? 1 : 0);
  SendMessageW(Control(dialog, IDC_SEQUENCES_LIST), LB_SETTABSTOPS, stops, reinterpret_cast<LPARAM>(columnStops));
  ShowRows(dialog);
}

void Close(HWND dialog) {
  LogLine(LogLevel::Info, "Closing the sequences window.");
  DestroyWindow(dialog);
}

// The clipboard is owned by the hidden window, which outlives this one.
// When it cannot be had the window stays open for another try.
void CopySelected(HWND dialog) {
  LRESULT selected = SendMessageW(Control(dialog, IDC_SEQUENCES_LIST), LB_GETCURSEL, 0, 0);
  if (selected < 0 || static_cast<uint64_t>(selected) >= rows.shownCount) return;
  // The rule of code point entry types no one character to copy.
  if (rows.rows[rows.shown[selected]].result == codePointRule) return;
  const ComposeTable& table = *composeState.table;
  ResultSpan result = ResultAt(table, rows.rows[rows.shown[selected]].result);
  if (!CopyToClipboard(mainWindow, table.pool.start + result.offset, result.length)) {
    LogLine(LogLevel::Warn, "Couldn't copy the result to the clipboard.");
    MessageBeep(MB_ICONERROR);
    return;
  }
  Close(dialog);
}

void OnCommand(HWND dialog, WPARAM wParam) {
  WORD id = LOWORD(wParam);
  WORD code = HIWORD(wParam);
  if (id == IDC_SEQUENCES_FILTER && code == EN_CHANGE) Refilter(dialog);
  if ((id == IDC_SEQUENCES_LIST && code == LBN_DBLCLK) || id == IDOK) CopySelected(dialog);
  if (id == IDCANCEL) Close(dialog);
}

bool MovesInList(WPARAM key) { return key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT; }

}  // namespace

void ShowSequencesWindow() {
  if (sequencesWindow != nullptr) {
    if (IsIconic(sequencesWindow)) ShowWindow(sequencesWindow, SW_RESTORE);
    SetForegroundWindow(sequencesWindow);
    return;
  }
  LogLine(LogLevel::Info, "Opening the sequences window…");
  HWND dialog = CreateDialogParamW(programInstance, MAKEINTRESOURCEW(IDD_SEQUENCES), nullptr, SequencesDialogProc, 0);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(dialog)});
}

// The old rows name results of the table that is gone.
void RefreshSequencesWindow() {
  if (sequencesWindow == nullptr) return;
  ReleaseSequenceRows(rows);
  BuildSequenceRows(*composeState.table, rows);
  Refilter(sequencesWindow);
}

INT_PTR CALLBACK SequencesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit(dialog);
      return TRUE;
    case WM_SIZE:
      Layout(dialog, LOWORD(lParam), HIWORD(lParam));
      return TRUE;
    case WM_COMMAND:
      OnCommand(dialog, wParam);
      return TRUE;
    case WM_CLOSE:
      Close(dialog);
      return TRUE;
    case WM_DPICHANGED:
      OnDpiChanged(dialog, lParam);
      return TRUE;
    case WM_DESTROY:
      ReleaseDialogFont(dialog, IDC_SEQUENCES_LIST);
      sequencesBase = DialogBase{};
      ReleaseSequenceRows(rows);
      ReleaseNames(nameStore);
      sequencesWindow = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

bool HandleSequencesMessage(MSG& msg) {
  if (sequencesWindow == nullptr) return false;
  if (msg.message == WM_KEYDOWN && MovesInList(msg.wParam) &&
      msg.hwnd == Control(sequencesWindow, IDC_SEQUENCES_FILTER)) {
    SendMessageW(Control(sequencesWindow, IDC_SEQUENCES_LIST), WM_KEYDOWN, msg.wParam, msg.lParam);
    return true;
  }
  return IsDialogMessageW(sequencesWindow, &msg) != 0;
}
