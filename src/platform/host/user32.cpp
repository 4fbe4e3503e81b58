// user32 and gdi32 on Linux: a small simulated desktop with one thread's
// message queue, windows and dialogs, a low-level keyboard hook, key state,
// injected input, menus, the notification area and message boxes. It does
// what VELM relies on and records everything a test wants to check.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "sim.h"
#include "win32_host.h"
#include "window_model.h"

namespace {

// Only the addresses matter: each installation takes the next one as its handle. The first uses
// slot 1, the 64th slot 0, and the 65th slot 1 again, so an old handle stays distinct from the
// current one for the next 63 installations.
char hookObject[64];
uint64_t hookInstallations;
// The addresses of these objects serve as the menu, popup and brush handles; their contents are
// not used.
char menuObject;
char popupObject;
char brushObject;

const UINT taskbarCreated = 0xC0FE;
// Not set back by ResetUser, so a handle kept from before a reset does not match a window made
// after it. The first handle given out is 0x20010.
uintptr_t nextWindow = 0x20000;

using sim::NewWindowHandle;

// Turns a class name into text that can be compared. A number passed in place of a pointer becomes
// "#" and its decimal digits, so 0x7F00 gives "#32512"; null counts as number 0.
std::u16string Name(LPCWSTR name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  if (v < 0x10000) return u"#" + sim::Utf16(std::to_string(v));
  return name;
}

// The opposite case of Name: a numbered resource gives its number, a resource named by a string
// gives -1.
int ResourceNumber(LPCWSTR name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  return v < 0x10000 ? static_cast<int>(v) : -1;
}

// Replaces the whole list, so changed check marks are lost and pointers into the old list become
// invalid. The popup and its submenu entries lie in one flat vector, and the order here defines
// the positions that MenuItemById counts.
void DefaultMenu() {
  sim::menuItems = {{103, MFS_CHECKED, false, u"Compose &enabled"},
                    {0, 0, false, u"Compose &key", true},
                    {110, 0, false, u"&Menu key", false, 1},
                    {111, 0, false, u"Right &Alt", false, 1},
                    {112, 0, false, u"Right &Ctrl", false, 1},
                    {113, 0, false, u"Caps &Lock", false, 1},
                    {114, 0, false, u"&Scroll Lock", false, 1},
                    {115, 0, false, u"&Pause", false, 1},
                    {116, 0, false, u"Right &Windows key", false, 1},
                    {117, 0, false, u"F1&3", false, 1},
                    {104, 0, false, u"&Sequences…"},
                    {0, 0, true, u""},
                    {106, 0, false, u"&Edit configuration…"},
                    {105, 0, false, u"Re&load configuration"},
                    {0, 0, true, u""},
                    {101, 0, false, u"&About"},
                    {102, 0, false, u"&Restart"},
                    {100, 0, false, u"&Exit"}};
}

// Children get WM_DESTROY after their parent, as user32 sends it.
void DestroyChildren(HWND parent) {
  // Handles are collected first because a window procedure may create windows. That can move
  // sim::windows in memory and would break a loop still running over it.
  std::vector<HWND> children;
  for (const sim::Window& w : sim::windows) {
    if (w.alive && w.parent == parent) children.push_back(w.handle);
  }
  for (HWND child : children) {
    sim::Window* w = sim::FindWindow(child);
    if (w->proc != nullptr) w->proc(child, WM_DESTROY, 0, 0);
    // Looked up again rather than through w, which may dangle once the procedure has run.
    sim::FindWindow(child)->alive = false;
  }
}

// The dialog, its controls and their places come from the template
// (dialogs.cpp); a template the stand-in does not know gives a bare dialog.
HWND CreateDialogWindow(LPCWSTR templateName, DLGPROC proc) {
  HWND built = sim::BuildDialog(ResourceNumber(templateName), proc);
  if (built != nullptr) return built;
  // The bare dialog has the class name Windows uses for dialogs but no controls, so GetDlgItem
  // finds nothing in it.
  sim::Window w{};
  w.handle = NewWindowHandle();
  w.className = u"#32770";
  w.dialogProc = proc;
  w.dialogTemplate = ResourceNumber(templateName);
  w.alive = true;
  w.thread = sim::programThread;
  sim::windows.push_back(w);
  return w.handle;
}

// What every window keeps for itself: its font, and a static's icon.
bool DeliverOwn(sim::Window& w, UINT message, WPARAM wParam, LRESULT& result) {
  switch (message) {
    case WM_SETFONT:
      w.font = reinterpret_cast<HFONT>(wParam);
      result = 0;
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(w.font);
      return true;
    case STM_SETICON:
      if (w.className != u"Static") return false;
      // Hands back the icon that was set before, as the real control does, so the caller can
      // dispose of it.
      result = reinterpret_cast<LRESULT>(w.icon);
      w.icon = reinterpret_cast<HICON>(wParam);
      return true;
    case STM_GETICON:
      if (w.className != u"Static") return false;
      result = reinterpret_cast<LRESULT>(w.icon);
      return true;
    default:
      return false;
  }
}

// The common path for sent and dispatched messages. Fonts and icons are handled first and do not
// reach the window's own code; then a window procedure has precedence over a dialog procedure.
// Unknown and destroyed windows answer 0.
LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return 0;
  LRESULT own = 0;
  if (DeliverOwn(*w, message, wParam, own)) return own;
  // From here on w must not be used, because the procedure may add windows and move the vector.
  if (w->proc != nullptr) return w->proc(window, message, wParam, lParam);
  if (w->dialogProc != nullptr) return w->dialogProc(window, message, wParam, lParam);
  return 0;
}

}  // namespace

namespace sim {

HWND NewWindowHandle() {
  nextWindow += 0x10;
  return reinterpret_cast<HWND>(nextWindow);
}

HOOKPROC hook;
HHOOK hookHandle;
int hookId;
HINSTANCE hookModule;
DWORD hookThread;
std::vector<BoxCall> boxes;
// Answers for coming message boxes, taken from the front. Once it is empty, MessageBoxW picks its
// default again.
std::deque<int> boxAnswers;
bool printBoxes;
std::function<void(const BoxCall& box)> onMessageBox;
std::vector<Window> windows;
std::vector<ClassRecord> classes;
// Messages still waiting for GetMessageW. The vector posted below is a log instead: it is not
// consumed and also holds posts that were refused.
std::deque<MSG> queue;
std::vector<MSG> posted;
// Steps that play the user and the system. GetMessageW runs one when it has nothing else to
// deliver.
std::deque<std::function<void()>> script;
// The wParam of the WM_QUIT that GetMessageW returns when the script has run out, which tells that
// end apart from one asked for with PostQuitMessage.
WPARAM scriptEndCode = 0xDEAD;
bool quitPosted;
int quitCode;
HWND foreground;
HWND otherApplication;
std::vector<UINT> beeps;
POINT cursor;
std::vector<TrayCall> tray;
// How many icons are showing, whereas tray above records each call, including failed ones.
int trayIcons;
std::vector<MenuItem> menuItems;
int menuLoads;
std::vector<TrackCall> tracks;
// The command the next popup menu reports; 0 stands for a menu closed without a choice.
UINT menuChoice;
std::vector<MSG> defaultHandled;
LRESULT defaultResult;
// Takes the place of the modal loop: DialogBoxParamW calls it once, after WM_INITDIALOG and before
// closing the dialog.
std::function<void(HWND)> onModalDialog;
std::vector<DialogCall> dialogCalls;
int bkMode;
COLORREF bkColor;

// Also finds destroyed windows, which stay in the list with alive false, so callers check that
// themselves. The pointer is good only until the next window is added.
Window* FindWindow(HWND handle) {
  for (Window& w : windows) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

HWND WindowOfClass(const std::u16string& className) {
  for (Window& w : windows) {
    if (w.alive && w.className == className) return w.handle;
  }
  return nullptr;
}

// Puts WM_QUIT in the queue behind what is already posted. It comes ahead of input messages,
// unlike the flag set by PostQuitMessage, which waits until both queues are empty.
void PostThreadQuit(WPARAM code) { queue.push_back(MSG{nullptr, WM_QUIT, code, 0, 0, {0, 0}, 0}); }

// Starts a test from a known desktop. The counters behind window and hook handles run on, so
// handles are not reused straight after a reset.
void ResetUser() {
  boxes.clear();
  boxAnswers.clear();
  windows.clear();
  classes.clear();
  queue.clear();
  posted.clear();
  script.clear();
  scriptEndCode = 0xDEAD;
  quitPosted = false;
  quitCode = 0;
  ResetKeyboard();
  ResetDialogs();
  beeps.clear();
  cursor = POINT{640, 700};
  tray.clear();
  trayIcons = 0;
  DefaultMenu();
  menuLoads = 0;
  tracks.clear();
  menuChoice = 0;
  defaultHandled.clear();
  defaultResult = 0;
  onModalDialog = nullptr;
  dialogCalls.clear();
  bkMode = 0;
  bkColor = 0;
  // A window of another program, on a thread other than the program's. It has to be added after
  // windows.clear(), and it gives the foreground a valid owner before the program opens a window.
  Window other{};
  other.handle = NewWindowHandle();
  other.className = u"Notepad";
  other.alive = true;
  other.thread = 2;
  windows.push_back(other);
  otherApplication = other.handle;
  foreground = other.handle;
}

}  // namespace sim

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  sim::calls.push_back("MessageBoxW");
  // Without a scripted answer, a Yes/No box is answered Yes and all others OK. Only the low four
  // bits of type name the buttons.
  int answer = (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  if (!sim::boxAnswers.empty()) {
    answer = sim::boxAnswers.front();
    sim::boxAnswers.pop_front();
  }
  sim::boxes.push_back({owner, text, caption, type, answer});
  // Called when the answer is already fixed and recorded, so a callback that adds to boxAnswers
  // affects the next box and not this one.
  if (sim::onMessageBox) sim::onMessageBox(sim::boxes.back());
  // A box that only informs (the help) is the program's output; the others
  // are diagnostics.
  if (sim::printBoxes && (type & 0xF0) == MB_ICONINFORMATION) {
    fprintf(stdout, "%s\n", sim::Utf8(text).c_str());
  } else if (sim::printBoxes) {
    fprintf(stderr, "%s: %s\n", sim::Utf8(caption).c_str(), sim::Utf8(text).c_str());
  }
  return answer;
}

BOOL WINAPI MessageBeep(UINT type) {
  sim::CountApiCall(sim::Api::MessageBeep);
  sim::beeps.push_back(type);
  return TRUE;
}

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId) {
  sim::calls.push_back("SetWindowsHookExW");
  if (sim::Fails(sim::Fn::SetWindowsHookExW)) return nullptr;
  // There is one hook slot: a new installation replaces the former hook, and the former handle
  // then no longer unhooks anything. The failure test above returns before this, leaving an
  // installed hook as it was.
  sim::hook = proc;
  sim::hookId = idHook;
  sim::hookModule = module;
  sim::hookThread = threadId;
  // Every installation is a hook of its own, with a handle of its own.
  sim::hookHandle = reinterpret_cast<HHOOK>(hookObject + (++hookInstallations % 64));
  return sim::hookHandle;
}

// Only the hook that is installed can be removed; one the system removed
// already is an invalid handle.
BOOL WINAPI UnhookWindowsHookEx(HHOOK handle) {
  sim::calls.push_back("UnhookWindowsHookEx");
  // Each attempt is recorded, also one that fails below.
  sim::unhooked.push_back(handle);
  if (handle == nullptr || handle != sim::hookHandle || sim::hook == nullptr) return FALSE;
  sim::hook = nullptr;
  sim::hookHandle = nullptr;
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK, int, WPARAM, LPARAM) {
  sim::CountApiCall(sim::Api::CallNextHookEx);
  // No other hook follows in the chain, and 0 means that the key may pass.
  return 0;
}

HWND WINAPI GetForegroundWindow() {
  sim::CountApiCall(sim::Api::GetForegroundWindow);
  return sim::foreground;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
  sim::calls.push_back("SetForegroundWindow");
  sim::TakeForeground(window);
  return TRUE;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  sim::CountApiCall(sim::Api::PostMessageW);
  MSG msg{window, message, wParam, lParam, 0, {0, 0}, 0};
  // Logged before the window is checked, so a test also sees posts to windows that are gone.
  sim::posted.push_back(msg);
  // A null window is a message to the thread: it is queued, and DispatchMessageW later drops it.
  if (window != nullptr) {
    sim::Window* w = sim::FindWindow(window);
    if (w == nullptr || !w->alive) return FALSE;
  }
  sim::queue.push_back(msg);
  return TRUE;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Kept by handle before delivery, so the font is recorded even if Deliver finds no live window.
  if (message == WM_SETFONT) sim::fontOfWindow[window] = reinterpret_cast<HFONT>(wParam);
  return Deliver(window, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  sim::calls.push_back("PostQuitMessage");
  sim::quitPosted = true;
  sim::quitCode = exitCode;
}

// Delivers in a fixed order: posted messages, then input, then a pending quit, then the script.
// After each script step the search starts from the top, so whatever the step posted or typed is
// handled before the next step runs. The window and range filters are ignored.
BOOL WINAPI GetMessageW(LPMSG msg, HWND, UINT, UINT) {
  for (;;) {
    if (!sim::queue.empty()) {
      *msg = sim::queue.front();
      sim::queue.pop_front();
      sim::SyncThreadToggles();
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (!sim::inputQueue.empty()) {
      *msg = sim::inputQueue.front();
      sim::inputQueue.pop_front();
      sim::FollowInputMessage(*msg);
      return TRUE;
    }
    // Cleared as it is delivered, so one PostQuitMessage ends one message loop; a later loop goes
    // on with the script.
    if (sim::quitPosted) {
      sim::quitPosted = false;
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(sim::quitCode), 0, 0, {0, 0}, 0};
      return FALSE;
    }
    // Real Windows would block here. With no step left nothing could wake the loop, so it is ended
    // instead.
    if (sim::script.empty()) {
      *msg = MSG{nullptr, WM_QUIT, sim::scriptEndCode, 0, 0, {0, 0}, 0};
      return FALSE;
    }
    // Copied out and removed before it runs, so that a step may add to the script or clear it
    // without destroying the function being executed.
    std::function<void()> step = sim::script.front();
    sim::script.pop_front();
    step();
  }
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  if (msg->hwnd == nullptr) return 0;
  return Deliver(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass) {
  sim::calls.push_back("RegisterClassExW");
  if (sim::Fails(sim::Fn::RegisterClassExW) || windowClass->cbSize != sizeof(WNDCLASSEXW)) return 0;
  // A name can be registered only once, which keeps the lookup in CreateWindowExW unambiguous.
  for (const sim::ClassRecord& c : sim::classes) {
    if (c.name == windowClass->lpszClassName) return 0;
  }
  // The first class gets 0xC001, the second 0xC002. The list only grows between resets, so the
  // numbers do not repeat.
  ATOM atom = static_cast<ATOM>(0xC001 + sim::classes.size());
  sim::classes.push_back({*windowClass, windowClass->lpszClassName, atom});
  return atom;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
  sim::calls.push_back("CreateWindowExW");
  if (sim::Fails(sim::Fn::CreateWindowExW)) return nullptr;
  const sim::ClassRecord* cls = nullptr;
  for (const sim::ClassRecord& c : sim::classes) {
    if (c.name == Name(className)) cls = &c;
  }
  // user32's own classes need no registration.
  std::u16string name = Name(className);
  bool system = name == u"Static" || name == u"Edit" || name == u"ListBox";
  if (cls == nullptr && !system) return nullptr;
  sim::Window w{};
  w.handle = NewWindowHandle();
  w.className = cls != nullptr ? cls->name : name;
  w.text = title != nullptr ? title : u"";
  // A registered class brings its own procedure, and one that reuses a system name takes
  // precedence over the built-in control.
  w.proc = cls != nullptr ? cls->cls.lpfnWndProc : sim::ControlProcOf(name);
  w.parent = parent;
  w.thread = sim::programThread;
  w.alive = true;
  w.rect = RECT{x, y, x + width, y + height};
  w.style = style;
  w.exStyle = exStyle;
  // The window is in the list before WM_CREATE is delivered, so its procedure can already use the
  // handle. Its answer to WM_CREATE is not looked at.
  sim::windows.push_back(w);
  Deliver(w.handle, WM_CREATE, 0, 0);
  // w is a local copy, so its handle is still good even if the procedure created windows and the
  // vector moved.
  return w.handle;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Shows a test which messages the program left to the system.
  sim::defaultHandled.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}, 0});
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  return sim::defaultResult;
}

BOOL WINAPI DestroyWindow(HWND window) {
  sim::calls.push_back("DestroyWindow");
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  // Sent while the window still counts as alive, since Deliver ignores dead ones. The pointer is
  // then fetched again, because the procedure may have added windows.
  Deliver(window, WM_DESTROY, 0, 0);
  w = sim::FindWindow(window);
  w->alive = false;
  DestroyChildren(window);
  return TRUE;
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  sim::calls.push_back("RegisterWindowMessageW");
  // All names other than TaskbarCreated share one number.
  return std::u16string(name) == u"TaskbarCreated" ? taskbarCreated : 0xC100;
}

// The program's icon and its tray looks (geometry.cpp).
HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR name) {
  return static_cast<HICON>(sim::IconOfResource(ResourceNumber(name)));
}

HMENU WINAPI LoadMenuW(HINSTANCE, LPCWSTR name) {
  sim::calls.push_back("LoadMenuW");
  // 1000 is the only menu known here. On failure the current items and their check marks stay as
  // they are.
  if (sim::Fails(sim::Fn::LoadMenuW) || ResourceNumber(name) != 1000) return nullptr;
  ++sim::menuLoads;
  DefaultMenu();
  return reinterpret_cast<HMENU>(&menuObject);
}

HMENU WINAPI GetSubMenu(HMENU menu, int position) {
  if (menu != reinterpret_cast<HMENU>(&menuObject) || position != 0) return nullptr;
  return reinterpret_cast<HMENU>(&popupObject);
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  *point = sim::cursor;
  return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  sim::calls.push_back("TrackPopupMenu");
  // Recorded before the handle is checked, so a call with a wrong menu is visible too.
  sim::tracks.push_back({menu, flags, x, y, owner});
  if (menu != reinterpret_cast<HMENU>(&popupObject)) return FALSE;
  // The choice is posted, not sent: the owner sees WM_COMMAND only when its loop runs again, after
  // this call has returned. menuChoice is kept and applies to later popups as well.
  if (sim::menuChoice != 0) PostMessageW(owner, WM_COMMAND, sim::menuChoice, 0);
  return TRUE;
}

// Both menu handles lead to the same flat list. Do not keep the returned pointer across LoadMenuW,
// which rebuilds that list.
static sim::MenuItem* MenuItemById(HMENU menu, UINT item, BOOL byPosition) {
  if (menu != reinterpret_cast<HMENU>(&menuObject) && menu != reinterpret_cast<HMENU>(&popupObject)) return nullptr;
  for (size_t i = 0; i < sim::menuItems.size(); ++i) {
    // A position counts every entry, separators included: position 2 is item 110 and position 11 a
    // separator. An id search skips separators, whose id 0 would otherwise match.
    if (byPosition ? i == item : (!sim::menuItems[i].separator && sim::menuItems[i].id == item)) {
      return &sim::menuItems[i];
    }
  }
  return nullptr;
}

BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  sim::calls.push_back("GetMenuItemInfoW");
  sim::MenuItem* m = MenuItemById(menu, item, byPosition);
  if (m == nullptr || sim::Fails(sim::Fn::GetMenuItemInfoW) || info->cbSize != sizeof(MENUITEMINFOW)) return FALSE;
  // State is the only field supported; for other mask bits the call still succeeds and leaves the
  // structure unchanged.
  if (info->fMask & MIIM_STATE) info->fState = m->state;
  return TRUE;
}

BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  sim::calls.push_back("SetMenuItemInfoW");
  sim::MenuItem* m = MenuItemById(menu, item, byPosition);
  if (m == nullptr || info->cbSize != sizeof(MENUITEMINFOW)) return FALSE;
  if (info->fMask & MIIM_STATE) m->state = info->fState;
  return TRUE;
}

HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM init) {
  sim::calls.push_back("CreateDialogParamW");
  sim::dialogCalls.push_back({false, instance, ResourceNumber(templateName), owner, proc, init, nullptr});
  if (sim::Fails(sim::Fn::CreateDialogParamW)) return nullptr;
  HWND dialog = CreateDialogWindow(templateName, proc);
  // Must come before WM_INITDIALOG: if the procedure opens another dialog, back() would be that
  // dialog's record.
  sim::dialogCalls.back().dialog = dialog;
  sim::FinishDialog(dialog, proc(dialog, WM_INITDIALOG, 0, init));
  return dialog;
}

// Runs a whole modal dialog within one call, without a message loop: create, initialise,
// optionally print, let the test act, close, destroy. A simulated failure returns -1 before
// anything is created.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM init) {
  sim::calls.push_back("DialogBoxParamW");
  sim::dialogCalls.push_back({true, instance, ResourceNumber(templateName), owner, proc, init, nullptr});
  if (sim::Fails(sim::Fn::DialogBoxParamW)) return -1;
  HWND dialog = CreateDialogWindow(templateName, proc);
  sim::dialogCalls.back().dialog = dialog;
  proc(dialog, WM_INITDIALOG, 0, init);
  if (sim::printBoxes) {
    for (const sim::Window& w : sim::windows) {
      if (!w.alive || w.parent != dialog) continue;
      // A terminal and the tools in a pipe want LF line ends; the dialog's
      // own text keeps its CR LF. One pass: each kept byte is copied once.
      std::string text = sim::Utf8(w.text);
      size_t kept = 0;
      for (size_t at = 0; at < text.size(); ++at) {
        // Only a CR directly before an LF is dropped: the four bytes of "a\r\nb" become three,
        // while a lone CR stays. kept never passes at, so text can be compacted in place.
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        text[kept++] = text[at];
      }
      fwrite(text.data(), 1, kept, stdout);
    }
  }
  if (sim::onModalDialog) sim::onModalDialog(dialog);
  // The user closes the dialog with its close box unless the test did.
  if (!sim::FindWindow(dialog)->ended) proc(dialog, WM_CLOSE, 0, 0);
  sim::Window* w = sim::FindWindow(dialog);
  // Read before WM_DESTROY goes out. A dialog that does not call EndDialog even on WM_CLOSE yields
  // 0.
  INT_PTR result = w->ended ? w->result : 0;
  // The dialog manager destroys the dialog once it has ended.
  Deliver(dialog, WM_DESTROY, 0, 0);
  w = sim::FindWindow(dialog);
  w->alive = false;
  DestroyChildren(dialog);
  return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  sim::calls.push_back("EndDialog");
  sim::Window* w = sim::FindWindow(dialog);
  if (w == nullptr || !w->alive) return FALSE;
  // Only marks the dialog. It stays alive, so its procedure can finish the current message, and
  // DialogBoxParamW destroys it afterwards.
  w->ended = true;
  w->result = result;
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  for (const sim::Window& w : sim::windows) {
    // Looks at direct children only; if an id occurs twice, the window created first wins.
    if (w.alive && w.parent == dialog && w.id == id) return w.handle;
  }
  return nullptr;
}

// A window that answers messages gets WM_SETTEXT, as user32 sends it.
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  // The procedure then decides what becomes of the text, and its answer is the result. Only a
  // window without one has its text replaced directly below.
  if (w->proc != nullptr) return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
  w->text = text;
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  sim::Window* w = sim::FindWindow(window);
  if (w == nullptr || !w->alive) return FALSE;
  sim::PlaceWindow(window, RECT{x, y, x + width, y + height});
  return TRUE;
}

DWORD WINAPI GetSysColor(int index) { return index == COLOR_WINDOW ? 0xFFFFFFu : 0xC0C0C0u; }

HBRUSH WINAPI GetSysColorBrush(int index) {
  return index == COLOR_WINDOW ? reinterpret_cast<HBRUSH>(&brushObject) : nullptr;
}

BOOL WINAPI Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  sim::calls.push_back("Shell_NotifyIconW");
  BOOL result = TRUE;
  if (message == NIM_ADD && sim::Fails(sim::Fn::ShellNotifyIconAdd)) result = FALSE;
  NOTIFYICONDATAW copy{};
  // Copies no more than the caller says it filled, and no more than fits. With
  // NOTIFYICONDATAW_V1_SIZE that is 168 bytes, and the later fields stay zero.
  memcpy(&copy, data, data->cbSize < sizeof(copy) ? data->cbSize : sizeof(copy));
  sim::tray.push_back({message, copy, result});
  if (result && message == NIM_ADD) ++sim::trayIcons;
  // Deleting reports success even when no icon is showing; the test keeps the count from going
  // below zero.
  if (message == NIM_DELETE && sim::trayIcons > 0) --sim::trayIcons;
  return result;
}

int WINAPI SetBkMode(HDC, int mode) {
  // The device context is ignored: one mode and one colour serve all of them, and the previous
  // value is returned so that a caller can restore it.
  int previous = sim::bkMode;
  sim::bkMode = mode;
  return previous;
}

COLORREF WINAPI SetBkColor(HDC, COLORREF color) {
  COLORREF previous = sim::bkColor;
  sim::bkColor = color;
  return previous;
}
