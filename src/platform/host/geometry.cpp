// Sizes and places of the simulated desktop's windows, minimising and
// restoring, and the program's icons.
#include <set>

#include "window_model.h"
#include "win32_host.h"

namespace {

// Minimising leaves a window's rect and WS_VISIBLE as they were, so IsIconic and Minimized answer
// from this set alone. ShowWindow adds a handle on SW_MINIMIZE and takes it out on SW_RESTORE.
std::set<HWND> minimized;
// Nothing is stored in these; the address of each element is a distinct non-null handle for one
// icon.
char iconObjects[4];

// Where a window's client area starts on the screen.
POINT ClientOrigin(HWND window) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr) return POINT{0, 0};
  RECT frame = sim::FrameOf(*w);
  POINT origin{w->rect.left + frame.left, w->rect.top + frame.top};
  // A child's rect is relative to its parent's client area, so the origins of all its ancestors
  // add up. A child at 10,10 with a 2 pixel border, in a parent whose client area starts at
  // 108,131, has its own at 120,143.
  if (w->parent != nullptr) {
    POINT parent = ClientOrigin(w->parent);
    origin.x += parent.x;
    origin.y += parent.y;
  }
  return origin;
}

}  // namespace

namespace sim {

std::vector<HWND> invalidated;

RECT FrameOf(const Window& w) {
  if ((w.style & WS_CHILD) != 0 || w.parent != nullptr) {
    // The client edge wins over a plain border, and neither is scaled.
    int border = (w.exStyle & WS_EX_CLIENTEDGE) != 0 ? 2 : (w.style & WS_BORDER) != 0 ? 1 : 0;
    return RECT{border, border, border, border};
  }
  // WS_CAPTION is two bits, one of them WS_BORDER. The non-zero test therefore also catches a
  // window with WS_BORDER alone, which gets a 1 pixel side and, below, no caption height.
  int side = (w.style & WS_THICKFRAME) != 0 ? Scaled(8)
             : (w.style & WS_CAPTION) != 0 ? ((w.style & WS_CAPTION) == WS_BORDER ? 1 : Scaled(3))
                                           : 0;
  int caption = (w.style & WS_CAPTION) == WS_CAPTION ? Scaled(23) : 0;
  return RECT{side, side + caption, side, side};
}

POINT ClientSizeOf(const Window& w) {
  RECT frame = FrameOf(w);
  LONG width = w.rect.right - w.rect.left - frame.left - frame.right;
  LONG height = w.rect.bottom - w.rect.top - frame.top - frame.bottom;
  // A window smaller than its own frame has an empty client area, not a negative one: 10 wide with
  // sides of 8 gives -6, returned as 0.
  return POINT{width > 0 ? width : 0, height > 0 ? height : 0};
}

void PlaceWindow(HWND window, RECT rect) {
  Window* w = FindWindow(window);
  if (w == nullptr) return;
  POINT before = ClientSizeOf(*w);
  // The new rect is stored before WM_SIZE goes out, so a handler that calls GetClientRect already
  // sees the new size.
  w->rect = rect;
  POINT after = ClientSizeOf(*w);
  // A pure move keeps the client size and sends no WM_SIZE.
  if (after.x == before.x && after.y == before.y) return;
  SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(after.x, after.y));
}

bool Minimized(HWND window) { return minimized.count(window) != 0; }

void Minimize(HWND window) { ShowWindow(window, SW_MINIMIZE); }

void ResetGeometry() { minimized.clear(); }

HANDLE IconOfResource(int resource) {
  // The range must match the number of elements in iconObjects.
  if (resource < 2000 || resource > 2003) return nullptr;
  return &iconObjects[resource - 2000];
}

}  // namespace sim

BOOL WINAPI GetClientRect(HWND window, RECT* rect) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  POINT size = sim::ClientSizeOf(*w);
  *rect = RECT{0, 0, size.x, size.y};
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, RECT* rect) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  POINT offset{0, 0};
  // Only a window with a parent needs the offset; the rect of a top-level one is in screen
  // coordinates already.
  if (w->parent != nullptr) offset = ClientOrigin(w->parent);
  *rect = RECT{w->rect.left + offset.x, w->rect.top + offset.y, w->rect.right + offset.x, w->rect.bottom + offset.y};
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
  sim::calls.push_back("SetWindowPos");
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  RECT rect = w->rect;
  if ((flags & SWP_NOMOVE) == 0) {
    // The far edges move by the same distance first, while rect still holds the old corner. With
    // left 10, right 110 and x 30, right becomes 130 and the width stays 100.
    rect.right += x - rect.left;
    rect.bottom += y - rect.top;
    rect.left = x;
    rect.top = y;
  }
  // Comes after the move, so the size is measured from the new corner.
  if ((flags & SWP_NOSIZE) == 0) {
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
  }
  sim::PlaceWindow(window, rect);
  if ((flags & SWP_SHOWWINDOW) != 0) w->style |= WS_VISIBLE;
  if ((flags & SWP_HIDEWINDOW) != 0) w->style &= ~WS_VISIBLE;
  // Activation needs a top-level window and a foreground that already belongs to the program's own
  // thread; otherwise the other application keeps it.
  if ((flags & SWP_NOACTIVATE) == 0 && w->parent == nullptr && sim::ThreadOf(sim::foreground) == sim::programThread) {
    sim::TakeForeground(window);
  }
  return TRUE;
}

// A minimised window gives the foreground to the window behind it, the
// other program's; a restored one takes it back. Showing a top-level window
// activates it unless the command says not to: a program that has a
// low-level hook passes the foreground lock (it got the last input), so
// VELM's windows would take the foreground from the application.
BOOL WINAPI ShowWindow(HWND window, int command) {
  sim::calls.push_back("ShowWindow");
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
  if (command == SW_HIDE) {
    w->style &= ~WS_VISIBLE;
    return wasVisible;
  }
  if (command == SW_SHOWNOACTIVATE || command == SW_SHOWNA || command == SW_SHOW || command == SW_SHOWNORMAL) {
    w->style |= WS_VISIBLE;
    if ((command == SW_SHOW || command == SW_SHOWNORMAL) && w->parent == nullptr) sim::TakeForeground(window);
    return wasVisible;
  }
  if (command == SW_MINIMIZE) {
    minimized.insert(window);
    // The foreground changes hands only if it lies in this window; minimising a background window
    // leaves it alone.
    if (sim::TopLevelOf(sim::foreground) == window) sim::TakeForeground(sim::otherApplication);
  } else if (command == SW_RESTORE) {
    minimized.erase(window);
    sim::TakeForeground(window);
  }
  return (w->style & WS_VISIBLE) != 0;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  POINT origin = ClientOrigin(window);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL WINAPI IsIconic(HWND window) { return sim::Minimized(window); }

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
  // Only the handle is recorded, once per call, and no paint message follows.
  sim::invalidated.push_back(window);
  return TRUE;
}
