#include "hint.h"

#include "dpi.h"

#include "../app/entry.h"
#include "../compose/code_point.h"
#include "../compose/compose_state.h"
#include "../compose/table.h"
#include "../hook/look.h"
#include "../hook/watchdog.h"
#include "../log/log.h"

Hint hint;
WCHAR hintText[hintTextSize];

namespace {

bool InSequence() {
  return composeState.hookState == HookState::Collecting || composeState.hookState == HookState::CollectingHeld;
}

// The sequence goes on in the window it began in.
bool StillThere() { return InSequence() && GetForegroundWindow() == composeState.targetWindow; }

// ---- The text ----

int length;

void Put(uint32_t unit) {
  if (length < hintTextSize - 1) hintText[length++] = static_cast<WCHAR>(unit);
}

// A key as the user finds it: a space as ␣.
void PutKey(uint16_t unit) { Put(unit == ' ' ? 0x2423 : unit); }

constexpr uint64_t longestShownResult = 16;

// A leaf's result, cut short after a few units; an inner edge leads to more
// keys.
void PutResult(const ComposeTable& table, const TrieEdge& edge) {
  if (!edge.isLeaf) {
    Put(0x2026);
    return;
  }
  ResultSpan result = ResultAt(table, edge.target);
  const uint16_t* units = table.pool.start + result.offset;
  uint64_t count = result.length < longestShownResult ? result.length : longestShownResult;
  if (count < result.length && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
  for (uint64_t i = 0; i < count; ++i) Put(units[i]);
  if (count < result.length) Put(0x2026);
}

void EndRow() {
  Put('\r');
  Put('\n');
}

// Whether an edge's sequences come from an included set rather than the
// configuration file itself (or a configuration of one file), known by the
// first result below it.
bool FromIncludedSet(const ComposeTable& table, const TrieEdge& from) {
  const TrieEdge* edge = &from;
  while (!edge->isLeaf) {
    Continuations next = ContinuationsOf(table, *edge);
    const TrieEdge* found = nullptr;
    for (uint64_t i = 0; i < next.count && found == nullptr; ++i) {
      if (next.first[i].target >= 0) found = &next.first[i];
    }
    if (found == nullptr) return false;
    edge = found;
  }
  uint64_t result = static_cast<uint64_t>(edge->target);
  return result < table.origins.size && table.origins.start[result] != 0;
}

// The rows of the sequence's continuations: the included (shipped) sets'
// first, then the file's own, each by key.
void PutContinuations(const ComposeTable& table, const TrieEdge& position) {
  Continuations next = ContinuationsOf(table, position);
  int rows = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint64_t i = 0; i < next.count && rows < hintRows; ++i) {
      const TrieEdge& edge = next.first[i];
      if (edge.target < 0 || FromIncludedSet(table, edge) != (pass == 0)) continue;
      PutKey(edge.unit);
      Put('\t');
      PutResult(table, edge);
      EndRow();
      ++rows;
    }
  }
}

// ---- The window ----

// The message font's 9 points at the hint's dpi.
void UseFontFor(UINT dpi) {
  if (hint.font != nullptr && hint.fontDpi == dpi) return;
  if (hint.font != nullptr) DeleteObject(hint.font);
  int height = -static_cast<int>((9 * dpi + 36) / 72);
  hint.font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, WIDE("Segoe UI"));
  hint.fontDpi = dpi;
}

constexpr UINT textFormat = DT_EXPANDTABS | DT_NOPREFIX;

RECT TextSize() {
  RECT rect = {0, 0, 0, 0};
  HDC dc = GetDC(hint.window);
  if (dc == nullptr) return rect;
  HGDIOBJ old = SelectObject(dc, hint.font);
  DrawTextW(dc, hintText, -1, &rect, textFormat | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(hint.window, dc);
  return rect;
}

// Below the text cursor of the window the sequence is typed into; for a
// window that shows none, below the mouse pointer.
POINT HintPlace() {
  GUITHREADINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(composeState.targetWindow, nullptr);
  if (thread != 0 && GetGUIThreadInfo(thread, &info) && info.hwndCaret != nullptr) {
    POINT place = {info.rcCaret.left, info.rcCaret.bottom + 2};
    if (ClientToScreen(info.hwndCaret, &place)) return place;
  }
  POINT place = {0, 0};
  GetCursorPos(&place);
  place.y += 20;
  return place;
}

// user32's own static control paints the text, tabs expanded, and lets
// every click through to the window below.
bool CreateHintWindow() {
  hint.window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WIDE("Static"), WIDE(""),
                                WS_POPUP | WS_BORDER | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0, 0, 0, nullptr, nullptr,
                                programInstance, nullptr);
  return hint.window != nullptr;
}

void HideHint() {
  if (!hint.shown) return;
  ShowWindow(hint.window, SW_HIDE);
  hint.shown = false;
  hintOnScreen = false;
}

// Moved first, so that it is on the monitor whose dpi it then takes.
void ShowHint() {
  if (!StillThere() || !BuildHintText()) {
    HideHint();
    return;
  }
  if (hint.window == nullptr && !CreateHintWindow()) return;
  POINT place = HintPlace();
  MoveWindow(hint.window, place.x, place.y, 0, 0, FALSE);
  UseFontFor(WindowDpi(hint.window));
  SendMessageW(hint.window, WM_SETFONT, reinterpret_cast<WPARAM>(hint.font), FALSE);
  SetWindowTextW(hint.window, hintText);
  RECT text = TextSize();
  int width = text.right + 2, height = text.bottom + 2;
  SetWindowPos(hint.window, HWND_TOPMOST, place.x, place.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  hint.shown = true;
  hintOnScreen = true;
}

}  // namespace

bool BuildHintText() {
  length = 0;
  const ComposeTable& table = *composeState.table;
  if (!codePointEntry.alone) PutContinuations(table, *composeState.position);
  // Rows are set apart, not ended: a last line break would draw an empty row.
  if (length >= 2) length -= 2;
  hintText[length] = 0;
  return length > 0;
}

void OnComposeHint(HWND window, WPARAM wParam) {
  bool goesOn = wParam == 1 && composeState.table != nullptr && composeState.table->hintDelay != 0 && StillThere();
  if (goesOn && hint.shown) {
    ShowHint();
    return;
  }
  HideHint();
  if (goesOn) {
    SetTimer(window, hintTimerId, composeState.table->hintDelay, nullptr);
  } else {
    KillTimer(window, hintTimerId);
  }
}

// While the hint is up the same timer looks at the foreground now and
// then: Wine tells of no foreground change, and a click elsewhere may come
// long before the next key.
constexpr UINT foregroundLookMilliseconds = 100;

bool OnHintTimer(HWND window, WPARAM timer) {
  if (timer != hintTimerId) return false;
  if (hint.shown && StillThere()) return true;
  KillTimer(window, hintTimerId);
  if (hint.shown) {
    HideHint();
    return true;
  }
  // Keys typed since the pause began move it on: it is a pause after the
  // last key.
  if (!StillThere()) return true;
  DWORD quiet = GetTickCount() - LastHookEventTime();
  DWORD pause = composeState.table->hintDelay;
  if (quiet < pause) {
    SetTimer(window, hintTimerId, pause - quiet, nullptr);
    return true;
  }
  ShowHint();
  if (hint.shown) SetTimer(window, hintTimerId, foregroundLookMilliseconds, nullptr);
  return true;
}
