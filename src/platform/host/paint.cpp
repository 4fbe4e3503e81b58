// Painting, fonts, the caret's place and each monitor's dpi: what the hint
// window uses.
#include <string.h>

#include <map>

#include "window_model.h"
#include "win32_host.h"

namespace sim {

// Keeps painting in plain tables: a device context is a made-up handle mapped to its window, and
// the object last selected into it is stored under the same handle. DrawTextW puts nothing on a
// screen; it measures the text from the selected font's height and records the call in draws, with
// the window found through the context. BeginPaint and GetDC make contexts, EndPaint and ReleaseDC
// drop them, and deviceContextsHeld counts those still open. ResetPaint empties the shared tables
// and that count.
std::map<DWORD, Caret> carets;
std::vector<Monitor> monitors;
std::vector<Font> fonts;
std::map<HWND, HFONT> fontOfWindow;
std::vector<DrawCall> draws;
int deviceContextsHeld;

namespace {

// A device context stands for its window; what is selected into it.
std::map<HDC, HWND> contexts;
std::map<HDC, HGDIOBJ> selected;
// Fonts and contexts take their handles from this one counter, so their values do not collide.
// ResetPaint leaves it running, so a handle kept across a reset does not match a newer object.
uintptr_t nextObject = 0x5000;

HDC NewContext(HWND window) {
  HDC dc = reinterpret_cast<HDC>(nextObject++);
  contexts[dc] = window;
  ++deviceContextsHeld;
  return dc;
}

void DropContext(HDC dc) {
  // Counts down only if the context was still there, so dropping one twice keeps the count right.
  if (contexts.erase(dc) != 0) --deviceContextsHeld;
  selected.erase(dc);
}

// Gives the height without its sign, so -12 and 12 both give 12. CreateFontW's fonts come first,
// then what FontOf knows; 0 means neither has the object.
int HeightOf(HGDIOBJ object) {
  for (const Font& font : fonts) {
    if (font.handle == object && !font.deleted) return font.height < 0 ? -font.height : font.height;
  }
  const LOGFONTW* logical = FontOf(static_cast<HFONT>(object));
  if (logical != nullptr) return logical->lfHeight < 0 ? -logical->lfHeight : logical->lfHeight;
  return 0;
}

}  // namespace

HGDIOBJ SelectedIn(HDC dc) { return selected.count(dc) != 0 ? selected[dc] : nullptr; }

bool Visible(HWND window) {
  Window* w = FindWindow(window);
  return w != nullptr && w->alive && (w->style & WS_VISIBLE) != 0;
}

bool InAltTab(HWND window) {
  Window* w = FindWindow(window);
  if (w == nullptr || w->parent != nullptr || !Visible(window)) return false;
  // WS_EX_APPWINDOW wins: a window with both styles is listed.
  return (w->exStyle & WS_EX_APPWINDOW) != 0 || (w->exStyle & WS_EX_TOOLWINDOW) == 0;
}

void ResetPaint() {
  carets.clear();
  monitors.clear();
  fonts.clear();
  fontOfWindow.clear();
  draws.clear();
  contexts.clear();
  selected.clear();
  deviceContextsHeld = 0;
}

}  // namespace sim

HFONT WINAPI CreateFontW(int height, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                         LPCWSTR face) {
  sim::calls.push_back("CreateFontW");
  HFONT font = reinterpret_cast<HFONT>(sim::nextObject++);
  sim::fonts.push_back(sim::Font{font, height, face != nullptr ? face : u"", false});
  return font;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  HGDIOBJ old = sim::selected.count(dc) != 0 ? sim::selected[dc] : nullptr;
  sim::selected[dc] = object;
  return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  if (sim::DropFontRecord(object)) return TRUE;
  for (sim::Font& font : sim::fonts) {
    if (font.handle == object && !font.deleted) {
      // The entry stays in fonts, only flagged; HeightOf and a second delete pass over it.
      font.deleted = true;
      return TRUE;
    }
  }
  return FALSE;
}

COLORREF WINAPI SetTextColor(HDC, COLORREF) { return 0; }

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (sim::FindWindow(window) == nullptr) return nullptr;
  memset(paint, 0, sizeof *paint);
  paint->hdc = sim::NewContext(window);
  return paint->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* paint) {
  sim::DropContext(paint->hdc);
  return TRUE;
}

HDC WINAPI GetDC(HWND window) { return sim::FindWindow(window) != nullptr ? sim::NewContext(window) : nullptr; }

int WINAPI ReleaseDC(HWND, HDC dc) {
  bool held = sim::contexts.count(dc) != 0;
  sim::DropContext(dc);
  return held ? 1 : 0;
}

int WINAPI DrawTextW(HDC dc, LPCWSTR text, int length, RECT* rect, UINT format) {
  std::u16string drawn = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(length));
  int font = sim::HeightOf(sim::selected.count(dc) != 0 ? sim::selected[dc] : nullptr);
  int height = font != 0 ? font : 16;
  int unit = height / 2, lineHeight = height + height / 4;
  int widest = 0, width = 0, lines = drawn.empty() ? 0 : 1;
  for (size_t i = 0; i < drawn.size(); ++i) {
    char16_t c = drawn[i];
    if (c == u'\r') continue;
    if (c == u'\n') {
      // A newline at the very end opens no further line: "a\n" is one line, "a\nb" two.
      if (i + 1 < drawn.size()) ++lines;
      width = 0;
    } else if (c == u'\t' && (format & DT_EXPANDTABS) != 0) {
      // Goes to the next tab stop, eight units apart, and a full step on when already at one: with
      // 8-wide units, 24 becomes 64 and 64 becomes 128.
      width = (width / (8 * unit) + 1) * 8 * unit;
    } else {
      width += unit;
    }
    if (width > widest) widest = width;
  }
  HWND window = sim::contexts.count(dc) != 0 ? sim::contexts[dc] : nullptr;
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + lines * lineHeight;
  }
  // Recorded after measuring, so a DT_CALCRECT call is stored with the rectangle it returns. The
  // font is stored as found: 0, not the assumed 16.
  sim::draws.push_back(sim::DrawCall{window, drawn, format, font, *rect});
  return lines * lineHeight;
}

UINT WINAPI GetDpiForWindow(HWND window) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return 0;
  RECT place;
  GetWindowRect(window, &place);
  for (const sim::Monitor& monitor : sim::monitors) {
    const RECT& a = monitor.area;
    // The top-left corner picks the monitor. Right and bottom are exclusive, so a window starting
    // on the edge two neighbours share belongs to the right-hand one.
    if (place.left >= a.left && place.left < a.right && place.top >= a.top && place.top < a.bottom) {
      return static_cast<UINT>(monitor.dpi);
    }
  }
  return static_cast<UINT>(sim::dpi);
}
