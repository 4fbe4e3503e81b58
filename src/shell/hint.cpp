#include "hint.h"

#include "../app/entry.h"
#include "../compose/code_point.h"
#include "../compose/compose_state.h"
#include "../compose/table.h"
#include "../log/log.h"

Hint hint;
WCHAR hintText[hintTextSize];

namespace {

const WCHAR* const hintClassName = WIDE("VELMHint");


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

void PutText(const char* text) {
  while (*text != 0) Put(static_cast<uint8_t>(*text++));
}

void PutCodePoint(uint32_t c) {
  if (c < 0x10000) {
    Put(c);
    return;
  }
  Put(0xD800 + ((c - 0x10000) >> 10));
  Put(0xDC00 + ((c - 0x10000) & 0x3FF));
}

void PutName(uint32_t c) {
  PutText("U+");
  int digits = 4;
  while (digits < 6 && (c >> (4 * digits)) != 0) ++digits;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) Put(static_cast<uint8_t>("0123456789ABCDEF"[(c >> shift) & 15]));
}

bool Invisible(uint32_t unit) { return unit < 0x20 || unit == 0x7F; }

// A key as the user finds it: a space as ␣, a control character by name.
void PutKey(uint16_t unit) {
  if (unit == ' ') {
    Put(0x2423);
  } else if (Invisible(unit)) {
    PutName(unit);
  } else {
    Put(unit);
  }
}

constexpr uint64_t longestShownResult = 16;

// A leaf's result, cut short after a few units; an inner edge leads to more
// keys.
void PutResult(const ComposeTable& table, const TrieEdge& edge) {
  if (!edge.isLeaf) {
    Put(0x2026);
    return;
  }
  const ResultSpan& result = table.results.start[edge.target];
  const uint16_t* units = table.pool.start + result.offset;
  uint64_t count = result.length < longestShownResult ? result.length : longestShownResult;
  if (count < result.length && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
  for (uint64_t i = 0; i < count; ++i) {
    if (Invisible(units[i])) {
      PutName(units[i]);
    } else {
      Put(units[i]);
    }
  }
  if (count < result.length) Put(0x2026);
}

void EndRow() {
  Put('\r');
  Put('\n');
}

constexpr uint32_t noRank = ~uint32_t{0};

// Where an edge's sequences come from, as an order: the included sets in
// the order they were read, then the configuration file itself; within a
// single file all are alike. Known by the first result below the edge.
uint32_t RankOf(const ComposeTable& table, const TrieEdge& from) {
  const TrieEdge* edge = &from;
  while (!edge->isLeaf) {
    Continuations next = ContinuationsOf(table, *edge);
    const TrieEdge* found = nullptr;
    for (uint64_t i = 0; i < next.count && found == nullptr; ++i) {
      if (next.first[i].target >= 0) found = &next.first[i];
    }
    if (found == nullptr) return noRank;
    edge = found;
  }
  uint64_t result = static_cast<uint64_t>(edge->target);
  if (result >= table.origins.size) return 0;
  uint32_t origin = table.origins.start[result];
  return origin == 0 ? noRank - 1 : origin;
}

// The rows of the sequence's continuations, by rank and then by key; a
// last row counts the ones left out.
int PutContinuations(const ComposeTable& table, const TrieEdge& position) {
  Continuations next = ContinuationsOf(table, position);
  int rows = 0;
  uint64_t ways = 0;
  for (uint64_t i = 0; i < next.count; ++i) ways += next.first[i].target >= 0 ? 1 : 0;
  uint32_t rank = 0;
  for (;;) {
    // The lowest rank not yet listed.
    uint32_t lowest = noRank;
    for (uint64_t i = 0; i < next.count; ++i) {
      if (next.first[i].target < 0) continue;
      uint32_t r = RankOf(table, next.first[i]);
      if (r >= rank && r < lowest) lowest = r;
    }
    if (lowest == noRank || rows == hintRows) break;
    for (uint64_t i = 0; i < next.count && rows < hintRows; ++i) {
      const TrieEdge& edge = next.first[i];
      if (edge.target < 0 || RankOf(table, edge) != lowest) continue;
      PutKey(edge.unit);
      Put('\t');
      PutResult(table, edge);
      EndRow();
      ++rows;
    }
    rank = lowest + 1;
  }
  if (ways > static_cast<uint64_t>(rows)) {
    Put(0x2026);
    Put('\t');
    Put('+');
    uint64_t more = ways - static_cast<uint64_t>(rows);
    WCHAR digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<WCHAR>('0' + more % 10);
      more /= 10;
    } while (more != 0);
    while (count > 0) Put(digits[--count]);
    EndRow();
  }
  return rows;
}

bool IsCharacter(uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

// Code point entry's own row: the character Enter would type, or that
// digits come next.
void PutCodePointRow(const ComposeTable& table) {
  const CodePointEntry& entry = codePointEntry;
  if (entry.ruledOut || table.codePointTriggerLength == 0 || entry.matched != table.codePointTriggerLength) return;
  if (entry.digits == 0) {
    Put('0');
    Put(0x2026);
    Put('f');
    Put('\t');
    PutText("U+");
    Put(0x2026);
  } else {
    PutText("Enter\t");
    if (IsCharacter(entry.value)) {
      if (!Invisible(entry.value)) {
        PutCodePoint(entry.value);
        Put(' ');
      }
      PutName(entry.value);
    } else {
      Put('?');
    }
  }
  EndRow();
}

// ---- The window ----

using DpiForWindow = UINT(WINAPI*)(HWND);

// Windows 10 1607 and later know each window's dpi; before, every window
// is at the system's, which Windows scales for a program like this one.
UINT DpiOf(HWND window) {
  DpiForWindow dpiForWindow = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(WIDE("user32.dll")), "GetDpiForWindow")));
  UINT dpi = dpiForWindow != nullptr ? dpiForWindow(window) : 0;
  return dpi != 0 ? dpi : 96;
}

// The message font's 9 points at the hint's dpi.
void UseFontFor(UINT dpi) {
  if (hint.font != nullptr && hint.fontDpi == dpi) return;
  if (hint.font != nullptr) DeleteObject(hint.font);
  int height = -static_cast<int>((9 * dpi + 36) / 72);
  hint.font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, WIDE("Segoe UI"));
  hint.fontDpi = dpi;
  hint.margin = static_cast<int>((4 * dpi + 48) / 96);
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

bool CreateHintWindow() {
  WNDCLASSEXW windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DROPSHADOW;
  windowClass.lpfnWndProc = HintWindowProc;
  windowClass.hInstance = programInstance;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_INFOBK + 1));
  windowClass.lpszClassName = hintClassName;
  RegisterClassExW(&windowClass);
  // Never activated, not in Alt+Tab, above the window typed into.
  hint.window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, hintClassName, WIDE(""),
                               WS_POPUP | WS_BORDER, 0, 0, 0, 0, nullptr, nullptr, programInstance, nullptr);
  if (hint.window == nullptr) LogLine(LogLevel::Warn, "Couldn't create the hint window.");
  return hint.window != nullptr;
}

void HideHint() {
  if (!hint.shown) return;
  ShowWindow(hint.window, SW_HIDE);
  hint.shown = false;
}

// Moved first, so that it is on the monitor whose dpi it then takes.
void ShowHint() {
  if (!StillThere() || !BuildHintText()) {
    HideHint();
    return;
  }
  if (hint.window == nullptr && !CreateHintWindow()) return;
  POINT place = HintPlace();
  SetWindowPos(hint.window, HWND_TOPMOST, place.x, place.y, 0, 0, SWP_NOACTIVATE | SWP_NOSIZE);
  UseFontFor(DpiOf(hint.window));
  RECT text = TextSize();
  int width = text.right + 2 * hint.margin + 2, height = text.bottom + 2 * hint.margin + 2;
  SetWindowPos(hint.window, HWND_TOPMOST, place.x, place.y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(hint.window, nullptr, TRUE);
  hint.shown = true;
  LogLine(LogLevel::Hook, "Showing the hint.");
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  HGDIOBJ old = SelectObject(dc, hint.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  RECT rect;
  GetClientRect(window, &rect);
  rect.left += hint.margin;
  rect.top += hint.margin;
  DrawTextW(dc, hintText, -1, &rect, textFormat);
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

}  // namespace

bool BuildHintText() {
  length = 0;
  const ComposeTable& table = *composeState.table;
  int rows = codePointEntry.alone ? 0 : PutContinuations(table, *composeState.position);
  if (rows < hintRows) PutCodePointRow(table);
  // Rows are set apart, not ended: a last line break would draw an empty row.
  if (length >= 2) length -= 2;
  hintText[length] = 0;
  return length > 0;
}

void OnComposeHint(HWND window, WPARAM wParam) {
  bool goesOn = wParam == 1 && StillThere() && composeState.table->hintDelay != 0;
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
  ShowHint();
  if (hint.shown) SetTimer(window, hintTimerId, foregroundLookMilliseconds, nullptr);
  return true;
}

// A click goes through to the window below, and never activates this one.
LRESULT CALLBACK HintWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
