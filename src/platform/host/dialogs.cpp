// Dialogs of the simulated desktop: the program's templates as its resource
// script declares them, dialog units, the focus and the dialog keyboard
// interface of IsDialogMessageW.
#include <map>

#include "window_model.h"
#include "win32_host.h"

namespace {

// Builds dialogs from constant tables and models their focus and keyboard handling. BuildDialog
// turns a template into a window followed by its controls in sim::windows, and that order is the
// tab order TabStops reads. FinishDialog comes next, with the result of the dialog's
// initialization, and sets the first focus. SetFocus remembers the control in lastFocus for its
// top-level window, and TakeForeground restores it when that window comes to the front.
// IsDialogMessageW then turns Tab into a focus move and Enter and Escape into commands. Sizes
// start as dialog units and become pixels at the current dpi.
struct DialogTemplate {
  int number;
  const char16_t* caption;
  DWORD style;
  DWORD exStyle;
  short cx, cy;
};

// The dialog field must equal the number of a DialogTemplate, which is how BuildDialog finds a
// dialog's controls. Position and size are in dialog units, relative to the dialog's client area.
struct ControlTemplate {
  int dialog;
  int id;
  const char16_t* className;
  const char16_t* text;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
};

constexpr DWORD child = WS_CHILD | WS_VISIBLE;

// The last two numbers are the client size in dialog units; BuildDialog adds the frame around it.
const DialogTemplate dialogs[] = {
    {3000, u"About VELM", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_SHELLFONT | DS_3DLOOK,
     WS_EX_APPWINDOW, 270, 73},
    {4000, u"Errors detected - VELM",
     WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_CENTER | DS_SHELLFONT |
         DS_3DLOOK,
     0, 330, 200},
    {5000, u"Sequences - VELM",
     WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_CENTER | DS_SHELLFONT |
         DS_3DLOOK,
     WS_EX_APPWINDOW, 300, 212},
};

// In template order, which is the tab order.
const ControlTemplate controls[] = {
    {3000, 301, u"Static", u"", child | SS_ICON | SS_REALSIZEIMAGE, 0, 7, 7, 0, 0},
    {3000, 302, u"Static", u"Velmara", child | SS_CENTER, 0, 37, 12, 226, 12},
    {3000, 305, u"Button", u"OK", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 227, 52, 35, 14},
    {3000, 303, u"Static", u"", child | SS_WORDELLIPSIS, 0, 7, 47, 79, 8},
    {3000, 304, u"Static", u"", child | SS_WORDELLIPSIS, 0, 7, 32, 255, 8},
    {4000, 401, u"Edit", u"",
     child | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | ES_WANTRETURN,
     WS_EX_CLIENTEDGE, 0, 0, 330, 200},
    {5000, 501, u"Static", u"&Filter:", child | WS_GROUP, 0, 7, 9, 30, 8},
    {5000, 502, u"Edit", u"", child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 40, 7, 253, 14},
    {5000, 503, u"ListBox", u"", child | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
     WS_EX_CLIENTEDGE, 7, 25, 286, 168},
    {5000, 504, u"Static", u"", child, 0, 7, 197, 286, 8},
};

// The size of the simulated screen at 96 dpi.
constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;

// The control of a top-level window that had the focus last.
std::map<HWND, HWND> lastFocus;

// Rounds to nearest, halves away from zero: 7 * 6 / 4 is 10.5 and gives 11, and -7 gives -11. The
// denominator must be positive. The product is formed in long long so that it cannot overflow an
// int.
int MulDivide(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product + (product >= 0 ? denominator / 2 : -(denominator / 2))) / denominator);
}

// Four horizontal units make one base width and eight vertical units one base height. Size and
// position are rounded separately, so equal controls stay equally large wherever they stand. At 96
// dpi the filter edit at 40, 7 with size 253, 14 becomes left 60, top 11, right 440, bottom 34.
RECT DialogUnitsToPixels(short x, short y, short cx, short cy) {
  int left = MulDivide(x, sim::BaseUnitX(), 4);
  int top = MulDivide(y, sim::BaseUnitY(), 8);
  return RECT{left, top, left + MulDivide(cx, sim::BaseUnitX(), 4), top + MulDivide(cy, sim::BaseUnitY(), 8)};
}

// Climbs the parent chain at any depth. A window does not count as its own descendant.
bool IsDescendant(HWND window, HWND ancestor) {
  for (sim::Window* w = sim::FindWindow(window); w != nullptr && w->parent != nullptr; w = sim::FindWindow(w->parent)) {
    if (w->parent == ancestor) return true;
  }
  return false;
}

// The dialog's controls that take the focus by Tab, in tab order.
std::vector<HWND> TabStops(HWND dialog) {
  std::vector<HWND> stops;
  for (const sim::Window& w : sim::windows) {
    // Takes direct children only, so a control nested in another control is not reached by Tab.
    if (w.alive && w.parent == dialog && (w.style & WS_TABSTOP) != 0) stops.push_back(w.handle);
  }
  return stops;
}

// An edit control that gets the focus by the keyboard selects its text.
void FocusControl(HWND control) {
  SetFocus(control);
  UINT code = static_cast<UINT>(SendMessageW(control, WM_GETDLGCODE, 0, 0));
  if ((code & DLGC_HASSETSEL) != 0) SendMessageW(control, EM_SETSEL, 0, -1);
}

void MoveTabFocus(HWND dialog, HWND from, bool backwards) {
  std::vector<HWND> stops = TabStops(dialog);
  if (stops.empty()) return;
  // The size of the list stands for "not a tab stop"; from such a window the focus goes to the
  // first stop in either direction.
  size_t at = stops.size();
  for (size_t i = 0; i < stops.size(); ++i) {
    if (stops[i] == from) at = i;
  }
  // The size is added before 1 is subtracted because size_t cannot go below zero: from index 0 of
  // 3, backwards gives (0 + 3 - 1) % 3 = 2.
  size_t next = at == stops.size() ? 0 : backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
  FocusControl(stops[next]);
}

}  // namespace

namespace sim {

// One value for the whole desktop. MoveToDpi changes it, and base units, screen size and template
// fonts follow from it.
int dpi = 96;

int Scaled(int length) { return MulDivide(length, dpi, 96); }
// The base units are 6 by 13 at 96 dpi. Both are rounded, so 144 dpi gives 9 by 20 and not 19.5.
int BaseUnitX() { return Scaled(6); }
int BaseUnitY() { return Scaled(13); }

// Returns the window itself when it has no parent, and null when the handle is unknown.
HWND TopLevelOf(HWND window) {
  Window* w = FindWindow(window);
  while (w != nullptr && w->parent != nullptr) {
    Window* parent = FindWindow(w->parent);
    if (parent == nullptr) break;
    w = parent;
  }
  return w != nullptr ? w->handle : nullptr;
}

void TakeForeground(HWND window) {
  // Compared before the assignment, so that bringing the front window forward again raises no
  // event. The event comes last, when foreground and focus already hold their new values.
  bool changed = foreground != window;
  foreground = window;
  auto saved = lastFocus.find(window);
  Window* control = saved != lastFocus.end() ? FindWindow(saved->second) : nullptr;
  // A control destroyed since it had the focus is not restored; FocusedWindow then answers with
  // the window itself.
  focus = control != nullptr && control->alive ? control->handle : nullptr;
  if (changed) RaiseWinEvent(EVENT_SYSTEM_FOREGROUND, window);
}

HWND FocusedWindow() {
  // While another program is in the foreground this program has no focus, even if SetFocus has
  // recorded a control.
  if (ThreadOf(foreground) != programThread) return nullptr;
  if (focus != nullptr && ThreadOf(focus) == programThread) return focus;
  return foreground;
}

HWND BuildDialog(int number, DLGPROC proc) {
  const DialogTemplate* found = nullptr;
  for (const DialogTemplate& d : dialogs) {
    if (d.number == number) found = &d;
  }
  if (found == nullptr) return nullptr;
  Window w{};
  w.handle = NewWindowHandle();
  w.className = u"#32770";
  w.dialogProc = proc;
  w.dialogTemplate = number;
  w.alive = true;
  w.thread = programThread;
  w.text = found->caption;
  w.style = found->style;
  w.exStyle = found->exStyle;
  w.font = DialogTemplateFont();
  RECT client = DialogUnitsToPixels(0, 0, found->cx, found->cy);
  RECT frame = FrameOf(w);
  // The client rectangle starts at 0, 0, so its right and bottom are its width and height. The
  // Sequences dialog has a client area of 450 by 345 at 96 dpi before the frame is added.
  int width = client.right + frame.left + frame.right;
  int height = client.bottom + frame.top + frame.bottom;
  int left = (found->style & DS_CENTER) != 0 ? (Scaled(screenWidth) - width) / 2 : 0;
  int top = (found->style & DS_CENTER) != 0 ? (Scaled(screenHeight) - height) / 2 : 0;
  w.rect = RECT{left, top, left + width, top + height};
  // The list receives a copy. Later changes to w would not reach the dialog; below it serves only
  // for its handle and font.
  windows.push_back(w);
  HWND dialog = w.handle;
  // The dialog has its size before its controls exist.
  proc(dialog, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  for (const ControlTemplate& c : controls) {
    if (c.dialog != number) continue;
    Window control{};
    control.handle = NewWindowHandle();
    control.className = c.className;
    control.text = c.text;
    // Null for Static and Button, which have no procedure here.
    control.proc = ControlProcOf(c.className);
    control.parent = dialog;
    control.id = c.id;
    control.alive = true;
    control.thread = programThread;
    control.style = c.style;
    control.exStyle = c.exStyle;
    control.rect = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy);
    // The controls share the dialog's one template font.
    control.font = w.font;
    // SS_ICON is 3, not a single bit, so the comparison must be exact: SS_CENTER is 1 and would
    // pass a plain bit test. The class is checked too, because other classes give these low bits
    // other meanings. The u16string makes it a comparison of text and not of pointers.
    if ((c.style & SS_ICON) == SS_ICON && c.className == std::u16string(u"Static")) {
      control.icon = static_cast<HICON>(IconOfResource(2000));
    }
    windows.push_back(control);
  }
  return dialog;
}

void FinishDialog(HWND dialog, INT_PTR initResult) {
  Window* w = FindWindow(dialog);
  if (w == nullptr || !w->alive) return;
  // A zero result means the dialog procedure has set the focus itself, so it is left alone. This
  // must precede TakeForeground, which reads the control that SetFocus records.
  if (initResult != 0) {
    std::vector<HWND> stops = TabStops(dialog);
    if (!stops.empty()) SetFocus(stops[0]);
  }
  // A window that is shown comes to the front only while the program is in
  // the foreground (as after a click on its tray icon): Windows keeps other
  // programs from taking the foreground away from the user.
  if ((w->style & WS_VISIBLE) != 0 && ThreadOf(foreground) == programThread) TakeForeground(dialog);
}

// The dpi is put back here because ResetFonts restores only the font and icon records and
// dpiExports.
void ResetDialogs() {
  dpi = 96;
  ResetFonts();
  ResetControls();
  ResetGeometry();
  lastFocus.clear();
  invalidated.clear();
  ResetClipboard();
}

}  // namespace sim

HWND WINAPI SetFocus(HWND window) {
  // Read before anything changes, since it is the return value.
  HWND previous = GetFocus();
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive || w->thread != sim::programThread) return nullptr;
  HWND top = sim::TopLevelOf(window);
  // Recorded even when the program is in the background, which is where TakeForeground later finds
  // the control.
  lastFocus[top] = window;
  // The focus of a thread that is not in the foreground waits for its
  // window to be activated.
  if (sim::ThreadOf(sim::foreground) == sim::programThread) {
    sim::foreground = top;
    sim::focus = window;
  }
  return previous;
}

HWND WINAPI GetFocus() { return sim::FocusedWindow(); }

BOOL WINAPI MapDialogRect(HWND dialog, RECT* rect) {
  sim::Window* w = sim::FindWindow(dialog);
  // Only windows made from a template qualify. The rectangle 0, 0, 4, 8 yields the base units
  // themselves, 6 by 13 at 96 dpi.
  if (w == nullptr || !w->alive || w->dialogTemplate == 0) return FALSE;
  rect->left = MulDivide(rect->left, sim::BaseUnitX(), 4);
  rect->right = MulDivide(rect->right, sim::BaseUnitX(), 4);
  rect->top = MulDivide(rect->top, sim::BaseUnitY(), 8);
  rect->bottom = MulDivide(rect->bottom, sim::BaseUnitY(), 8);
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control gives 0, which a caller cannot tell from a control that answers 0.
  return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, buffer, size));
}

BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg) {
  sim::calls.push_back("IsDialogMessageW");
  sim::Window* d = sim::FindWindow(dialog);
  if (d == nullptr || !d->alive) return FALSE;
  // FALSE leaves the message to the caller's own loop. After TRUE it has been handled or
  // dispatched here and must not be dispatched again.
  if (msg->hwnd != dialog && !IsDescendant(msg->hwnd, dialog)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    // The control that receives the key decides first: one that wants all keys gets Tab, Enter and
    // Escape dispatched like other input.
    UINT code = static_cast<UINT>(SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
    bool wantsAll = (code & DLGC_WANTALLKEYS) != 0;
    switch (msg->wParam) {
      case VK_TAB:
        if (wantsAll || (code & DLGC_WANTTAB) != 0) break;
        MoveTabFocus(dialog, msg->hwnd, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return TRUE;
      case VK_RETURN:
        if (wantsAll) break;
        // Enter means IDOK whichever control has the focus, and the command carries no control
        // handle.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
      case VK_ESCAPE:
        if (wantsAll) break;
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return TRUE;
      default:
        break;
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}
