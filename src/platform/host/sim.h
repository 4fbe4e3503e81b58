// Test control of the host stand-in: fault injection, scripted answers and
// the record of calls. Only tests and the host program's main include this;
// the product code sees nothing but win32.h.
#pragma once

#include <setjmp.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "types.h"

namespace sim {

// Functions that can be made to fail from a test.
enum class Fn : int {
  HeapCreate,
  HeapAlloc,
  CommandLineToArgvW,
  LoadLibraryExW,
  CreateFileW,
  GetFileSizeEx,
  ReadFile,
  WriteFile,
  GetEnvironmentVariableW,
  GetModuleFileNameW,
  GetPriorityClass,
  CreateProcessW,
  CreateTimerQueueTimer,
  SetWindowsHookExW,
  RegisterClassExW,
  CreateWindowExW,
  ShellNotifyIconAdd,
  LoadMenuW,
  GetMenuItemInfoW,
  CreateDialogParamW,
  DialogBoxParamW,
  GetGUIThreadInfo,
  SendInput,
  Count
};

struct Fault {
  uint64_t calls;   // calls made since the last Reset
  uint64_t failAt;  // 1-based call number that fails; 0 for none
  bool always;      // every call fails
};

// Makes the n-th call (counted from now, 1-based) of fn fail.
void FailNth(Fn fn, uint64_t n);
void FailAlways(Fn fn);
uint64_t Calls(Fn fn);
// Counts one call of fn and says whether it is to fail.
bool Fails(Fn fn);

// The system calls the keystroke path can make, counted always (the records
// can be off): the cost of a key in calls, beside its time.
enum class Api : int {
  GetAsyncKeyState,
  GetKeyState,
  GetForegroundWindow,
  GetGUIThreadInfo,
  GetWindowThreadProcessId,
  GetKeyboardLayout,
  SystemParametersInfoW,
  ToUnicodeEx,
  VkKeyScanExW,
  SendInput,
  PostMessageW,
  MessageBeep,
  CallNextHookEx,
  GetTickCount,
  GetLastInputInfo,
  OpenProcess,
  OpenProcessToken,
  GetTokenInformation,
  CloseHandle,
  Count
};
extern uint64_t apiCalls[static_cast<int>(Api::Count)];
inline void CountApiCall(Api api) { ++apiCalls[static_cast<int>(api)]; }
// Every counted call since the last reset of the counts.
uint64_t ApiCallTotal();
void ResetApiCalls();
const char* ApiName(Api api);

struct HeapStats {
  uint64_t creates;
  uint64_t allocCalls;
  uint64_t freeCalls;
  uint64_t failedAllocs;
  int64_t blocksInUse;
  int64_t bytesInUse;
  int64_t peakBytes;
};
extern HeapStats heap;
// The handle HeapCreate gives, without recording a call: for code that needs
// the heap before the recorder itself can allocate.
HANDLE PrivateHeapHandle();

// ExitProcess returns control to the test that armed the trap.
struct ExitTrap {
  jmp_buf jump;
  bool armed;
  UINT code;
};
extern ExitTrap exitTrap;

// Runs f, which must end in ExitProcess, and returns the exit code; -1 if f
// returned instead.
template <class F>
long long RunToExit(F f) {
  if (setjmp(exitTrap.jump) == 0) {
    exitTrap.armed = true;
    f();
    exitTrap.armed = false;
    return -1;
  }
  exitTrap.armed = false;
  return exitTrap.code;
}

struct BoxCall {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  int answer;
};
extern std::vector<BoxCall> boxes;
// Answers for the coming boxes, in order; without one a box answers IDYES
// when it asks yes or no and IDOK otherwise.
extern std::deque<int> boxAnswers;
// The host program renders boxes as text on standard error.
extern bool printBoxes;

// Every stand-in call by name, in order, for tests that check what was (not)
// called.
extern std::vector<std::string> calls;
bool Called(const std::string& name);
size_t CallCount(const std::string& name);

// Command line and modules.
extern std::u16string commandLine;
void SetArguments(const std::vector<std::string>& argv);
std::u16string QuoteArgument(const std::u16string& arg, bool first);
extern bool wineExport;  // GetProcAddress finds "wine_get_version"
// What ntdll's RtlGetVersion reports (10.0.19045 at start); without
// rtlGetVersionExport GetProcAddress does not find it.
extern DWORD windowsMajor, windowsMinor, windowsBuild;
extern bool rtlGetVersionExport;
extern std::u16string moduleFileName;
extern LPTOP_LEVEL_EXCEPTION_FILTER exceptionFilter;

// ReadFile: entry i caps the bytes the i-th call (0-based) delivers; -1 or a
// missing entry delivers what was asked. readRequests records each request.
extern std::vector<long long> readCaps;
extern std::vector<DWORD> readRequests;
// WriteFile: the bytes every successful write delivered, in order.
extern std::vector<std::string> writes;

// Process creation and the timer queue.
struct ProcessCall {
  std::u16string application;
  std::u16string commandLine;
  DWORD creationFlags;
  BOOL inheritHandles;
  bool defaultEnvironment;  // environment and current directory were null
  bool defaultDirectory;
  DWORD startupInfoSize;
};
extern std::vector<ProcessCall> processes;
extern DWORD priorityClass;  // what GetPriorityClass answers
extern HANDLE processHandle;  // handles CreateProcessW hands out
extern HANDLE threadHandle;
extern std::vector<HANDLE> resumedThreads;
struct TimerCall {
  HANDLE queue;
  WAITORTIMERCALLBACK callback;
  LPVOID parameter;
  DWORD dueTime;
  DWORD period;
  ULONG_PTR flags;
};
extern std::vector<TimerCall> timers;

// Windows of the simulated desktop. Handles are never reused.
struct Window {
  HWND handle;
  std::u16string className;
  std::u16string text;
  WNDPROC proc;         // window procedure, or null for a dialog
  DLGPROC dialogProc;   // dialog procedure of a dialog
  HWND parent;
  int id;               // control identifier of a dialog's child
  int dialogTemplate;   // resource number of a dialog, 0 otherwise
  DWORD thread;         // the thread the window belongs to
  bool alive;
  bool ended;           // EndDialog was called
  INT_PTR result;
  RECT rect;
  DWORD style;
  DWORD exStyle;
};
extern std::vector<Window> windows;
Window* FindWindow(HWND handle);
// The first living window of that class, or null.
HWND WindowOfClass(const std::u16string& className);
struct ClassRecord {
  WNDCLASSEXW cls;
  std::u16string name;
  ATOM atom;
};
extern std::vector<ClassRecord> classes;

// The main thread's message queue. posted records every PostMessageW.
extern std::deque<MSG> queue;
extern std::vector<MSG> posted;
// While the queue is empty GetMessageW runs the next step of the script; a
// step may feed key events, post messages or check state. When no step is
// left, GetMessageW returns WM_QUIT with scriptEndCode.
extern std::deque<std::function<void()>> script;
extern WPARAM scriptEndCode;
// Posts WM_QUIT to the thread, as another program can.
void PostThreadQuit(WPARAM code);
// Every message that reached DefWindowProcW, and what it answers for those
// it does not act on itself (0 unless a test sets it).
extern std::vector<MSG> defaultHandled;
extern LRESULT defaultResult;

// Keyboard and input, modelled on Windows' documented rules:
// - Physical events enter an input stream and reach the low-level hook one
//   at a time, only while the program's thread waits for messages; events
//   that arrive while it is busy (inside the hook, or while a test holds
//   `busy`) wait their turn. Events of one SendInput call go in one after
//   another, after the event being handled and ahead of waiting physical
//   ones (on Windows after the hook returns; with reentrantInjection, as
//   under Wine, inside the SendInput call).
// - The system's key state (GetAsyncKeyState, the toggles) changes only
//   through events that the hook passes on; a swallowed key never reaches it.
// - Each thread has its own keyboard layout and key-state table. The layout
//   of the thread with the focus turns scan codes into virtual keys and the
//   application translates the keys it receives with it; a layout switch
//   reaches the focused thread only, and other threads take the user's
//   layout when they get the focus, so the program's hidden window keeps the
//   one it started with. The program thread's table is a copy of the system
//   state taken when the thread first asks and changes only as the thread
//   removes keyboard input messages from its own queue.
// - The kernel keeps one pending dead key; ToUnicodeEx consumes or sets it
//   unless its flag 4 asks to leave the keyboard state alone.
extern HOOKPROC hook;
// The installed hook's handle, null when none is installed.
extern HHOOK hookHandle;
extern int hookId;
extern HINSTANCE hookModule;
extern DWORD hookThread;
// The system's state: down keys (generic Shift, Ctrl and Alt follow their
// left and right keys) and the toggles of Caps Lock, Num Lock, Scroll Lock.
extern bool keyDown[256];
extern bool keyToggled[256];
// What the keyboard itself holds down.
extern bool physicalDown[256];
// AltGr's own left Ctrl (scan code 0x21D) is down: it comes and goes with
// right Alt on a layout with AltGr, apart from the left Ctrl key.
extern bool altGrControlDown;
// The program thread's key-state table (Get/SetKeyboardState, GetKeyState,
// its TranslateMessage), and whether it was taken from the system yet.
extern BYTE threadKeyState[256];
extern bool threadKeyStateTaken;
// The dead key waiting for the next key, 0 for none.
extern WCHAR pendingDeadKey;
// Every virtual key GetAsyncKeyState was asked about, in order.
extern std::vector<int> asyncKeyQueries;
struct LowLevelEvent {
  WPARAM message;
  KBDLLHOOKSTRUCT data;
};
// Events that reached the system (physical ones the hook passed on and
// injected ones), in order.
extern std::vector<LowLevelEvent> passed;
// Every event that came to the hook's place in the input stream, in order,
// also while no hook is installed or the hook cannot see it.
extern std::vector<LowLevelEvent> hooked;
// Physical events wait while this is set; Drain clears it and delivers them.
extern bool busy;
void Drain();
// SendInput runs the hook for its events inside the call, as Wine does.
extern bool reentrantInjection;
// Runs inside every SendInput call, before its events go in: what a test
// does there happens while the program is typing.
extern std::function<void()> duringSendInput;

// Off, the keyboard keeps no records and SendInput's events go nowhere, so
// that a benchmark times the program's own work on the keystroke path.
extern bool keyboardRecords;

// Feeds one physical key event (this virtual key) into the input stream.
// Returns true when the hook swallowed it, false when it passed or waits.
bool Key(DWORD vk, bool up, DWORD scanCode = 0, DWORD flags = 0);
// A physical key by its scan code (and extended flag), which the layout of
// the focused thread turns into a virtual key as the system does; the right
// Alt key of a layout with AltGr comes with its left Ctrl key first.
bool Press(DWORD scanCode, bool up, bool extended = false);
void Tap(DWORD scanCode, bool extended = false);
// Types characters as a person would on the focused thread's layout:
// Shift or AltGr down, the key down and up, then the modifier up. Returns
// false if a character is on no key of that layout.
bool Type(const std::u16string& text);
bool TypeKeys(const std::string& text);
// The key and modifiers that give a character on a layout.
struct KeyStroke {
  DWORD scanCode;
  bool shift;
  bool altGr;
};
bool StrokeOf(HKL layout, char16_t character, KeyStroke* stroke);
// The key that has this character on some level of the focused layout, dead
// keys included; false if there is none.
bool KeyWithCharacter(char16_t character, DWORD* scanCode);
// The layout of the window with the focus.
HKL FocusedLayout();
// The virtual key a scan code gives on that layout now.
DWORD VirtualKeyOfScan(DWORD scanCode, bool extended);

// Keyboard layouts the stand-in knows.
extern const HKL layoutUs;
extern const HKL layoutGerman;
extern const HKL layoutFrench;
// The program's own thread; the windows it creates belong to it.
constexpr DWORD programThread = 1;
// The thread of a window: 0 for a handle the stand-in does not know.
DWORD ThreadOf(HWND window);
HKL& LayoutOf(DWORD thread);
// The user's layout, which a thread takes when it gets the focus.
extern HKL userLayout;
// Threads that, like a console window's, answer GetKeyboardLayout with 0
// while their keys still go by their layout.
extern std::set<DWORD> layoutlessThreads;
// The default input language in the user's settings.
extern HKL defaultInputLayout;
// The user switches the layout while `window` (or the focused window) has
// the focus.
void SwitchLayout(HKL layout);
// The user goes to the secure desktop (Ctrl+Alt+Del, a UAC prompt, Win+L)
// and back, releasing every key there: the system's key state follows the
// releases, but no hook on the user's desktop sees them.
void SecureDesktop();
// Brings a window to the foreground with the keyboard focus.
void Activate(HWND window);
// The window with the focus when it is not the foreground window itself.
extern HWND focus;
// A window of another program, on a thread of its own.
HWND AddApplicationWindow(const std::u16string& className);

// Every SendInput call: the events it carried.
extern std::vector<std::vector<INPUT>> sendInputCalls;
// The hook's time budget: the events that SendInput took from inside one
// hook call (nested calls under Wine included), the latest and the most.
extern uint64_t eventsSentInThisHookCall;
extern uint64_t mostEventsSentInOneHookCall;
// What the focused application typed from the events it received: its
// TranslateMessage of passed keys on its own layout and key state, and the
// units of injected Unicode key-downs.
extern std::u16string typed;
extern HWND foreground;
// A window of another program, the foreground at the start.
extern HWND otherApplication;
extern std::vector<UINT> beeps;
extern POINT cursor;

// Input messages for the program's own windows (when one has the focus),
// retrieved by GetMessageW after posted ones; removing one updates the
// program thread's key state.
extern std::deque<MSG> inputQueue;
void FollowInputMessage(const MSG& msg);
// Every ToUnicodeEx call the program made, with the key state it passed.
struct TranslationCall {
  UINT virtualKey;
  UINT scanCode;
  UINT flags;
  HKL layout;
  BYTE keyState[256];
};
extern std::vector<TranslationCall> translations;
// A handle no window had before.
HWND NewWindowHandle();

// Notification area.
struct TrayCall {
  DWORD message;
  NOTIFYICONDATAW data;
  BOOL result;
};
extern std::vector<TrayCall> tray;
extern int trayIcons;  // icons currently shown

// Menus: one menu resource, the tray menu, whose popup holds these items;
// a submenu's items follow its own item, one level deeper.
struct MenuItem {
  UINT id;
  UINT state;
  bool separator;
  std::u16string text;
  bool submenu = false;  // opens the items of the next level that follow
  int level = 0;         // 0 in the popup, 1 in a submenu
};
extern std::vector<MenuItem> menuItems;
extern int menuLoads;
struct TrackCall {
  HMENU menu;
  UINT flags;
  int x;
  int y;
  HWND owner;
};
extern std::vector<TrackCall> tracks;
// The command TrackPopupMenu picks (posted as WM_COMMAND); 0 dismisses.
extern UINT menuChoice;

// Runs while a modal dialog is open, before the user closes it.
extern std::function<void(HWND dialog)> onModalDialog;
// Every CreateDialogParamW and DialogBoxParamW call with its arguments.
struct DialogCall {
  bool modal;
  HINSTANCE instance;
  int templateNumber;  // -1 for a template given by name
  HWND owner;
  DLGPROC proc;
  LPARAM init;
  HWND dialog;  // the dialog made, null when creation failed
};
extern std::vector<DialogCall> dialogCalls;
// Background mode and colour last set on a device context.
extern int bkMode;
extern COLORREF bkColor;

std::string Utf8(const std::u16string& text);
std::u16string Utf16(const std::string& text);

// ---- Dialogs and their controls, the dialog keyboard interface, window
// geometry, the clipboard and the icons: what the Sequences window and the
// tray icon's looks use. Modelled on the documented behaviour:
// - A dialog is built from its template: sizes in dialog units, turned into
//   pixels with the dialog font's base units at `dpi`; its controls in
//   template order, which is the tab order. After WM_INITDIALOG returns
//   TRUE the focus goes to the first control with WS_TABSTOP; a visible
//   dialog is activated. Activating a dialog gives the focus back to the
//   control that had it last.
// - Edit and list box controls answer their messages as user32's do (text,
//   selection, EN_CHANGE on every change, single-line edits also on
//   WM_SETTEXT; list box strings, the selection, LBN_SELCHANGE and
//   LBN_DBLCLK for user actions with LBS_NOTIFY). Static controls and
//   buttons only hold their text.
// - IsDialogMessageW handles the messages of the dialog and its controls:
//   Tab and Shift+Tab move the focus among WS_TABSTOP controls, Enter
//   sends IDOK and Escape IDCANCEL unless the focused control wants all
//   keys (WM_GETDLGCODE); every other message is translated and dispatched.
// - Moving or sizing a window sends it WM_SIZE with its new client size.
// - The clipboard is one, opened by one window at a time; what
//   SetClipboardData receives belongs to the clipboard from then on.
//
// The dpi the program's windows are laid out at (96 unless a test sets it):
// the dialog font, the window frames and the list boxes' rows follow it.
// Windows tells a program without a dpi setting in its manifest (like VELM)
// 96 and stretches its windows; Wine tells it the configured dpi.
extern int dpi;
// The dialog font's base units at `dpi` (MS Shell Dlg at 8 points: 6 by 13
// pixels at 96 dpi).
int BaseUnitX();
int BaseUnitY();
// A list box's row height at `dpi`.
int ListRowHeight();
struct ListBox {
  std::vector<std::u16string> rows;
  int selection = -1;  // none
  int top = 0;         // the first row shown
  std::vector<int> tabStops;
  bool redraw = true;  // WM_SETREDRAW
  uint64_t resets = 0;
};
// The list box state of a window, or null when it is none.
ListBox* ListBoxOf(HWND window);
// The rows a list box holds, selection marked with "> ", one per line.
std::u16string ListText(HWND window);
// The window with the keyboard focus on the program's thread, or null.
HWND FocusedWindow();
// Windows the program minimised or that a test minimised.
bool Minimized(HWND window);
void Minimize(HWND window);
// Every InvalidateRect call's window.
extern std::vector<HWND> invalidated;
// The icon LoadIconW gives for one of the program's icon resources (2000
// to 2002), null for any other.
HANDLE IconOfResource(int resource);
struct Clipboard {
  HWND openedBy;  // the window that has it open
  bool open;
  HWND owner;  // set by EmptyClipboard
  bool hasText;
  std::u16string text;  // CF_UNICODETEXT up to its NUL
  uint64_t changes;     // successful SetClipboardData calls
};
extern Clipboard clipboard;
// Another program has the clipboard open: OpenClipboard fails meanwhile.
extern bool clipboardHeldElsewhere;
// Faults of the calls a copy to the clipboard makes, used like Fn with
// FailNth and FailAlways.
enum class ClipboardFn : int { OpenClipboard, SetClipboardData, GlobalAlloc, Count };
void FailNth(ClipboardFn fn, uint64_t n);
void FailAlways(ClipboardFn fn);
bool Fails(ClipboardFn fn);
// Global memory blocks allocated and neither freed nor given to the clipboard.
extern int64_t globalBlocksHeld;

// ---- A whole day: the clock, desktops, sleep, hook removal, other
// programs' input and integrity levels (session.cpp, keyboard.cpp).
// Modelled on Windows' documented rules, bad days included:
// - The tick count (GetTickCount, the time of every input event) moves only
//   when a test lets time pass, or when a call the program makes takes time
//   (a WriteFile on a slow disk takes writeMilliseconds).
// - A low-level hook that runs longer than lowLevelHooksTimeout is removed
//   by the system, silently, and the event it was deciding goes on as if
//   passed. A test can also remove it as the system does for other reasons
//   (RemoveHookAsSystem). Either way the program is not told.
// - GetLastInputInfo gives the time of the session's last input event:
//   keys, physical or injected by anyone, and the mouse.
// - Win events: SetWinEventHook (out of context) calls its procedure on the
//   program's thread, as its message loop runs, for the events it asked
//   for: EVENT_SYSTEM_FOREGROUND when a window of another program takes the
//   foreground, EVENT_SYSTEM_DESKTOPSWITCH when the input desktop changes
//   (from Windows 8 on; desktopSwitchEvents off models a system without).
// - The secure desktop (Ctrl+Alt+Del, UAC, the lock screen): keys released
//   and toggled there change the system's state, but no hook of the user's
//   desktop sees them.
// - Processes have integrity levels. A window of a process at a higher
//   level than the program's (an elevated one) is out of reach: the
//   program's SendInput into it is dropped while SendInput reports every
//   event inserted (UIPI), and keys typed into it do not reach the
//   program's hook (reported), unless hookSeesElevatedInput says otherwise.
// - Other programs inject input (on-screen keyboards, remappers): marked
//   LLKHF_INJECTED, with whatever extra information they put there.
extern DWORD tickCount;
void PassTime(DWORD milliseconds);
extern DWORD lowLevelHooksTimeout;
extern DWORD writeMilliseconds;
// The hook procedure takes this long on top of its own work (a busy
// machine, a debugger), for the next hookDelayEvents events it is called for.
extern DWORD hookDelayMilliseconds;
extern int hookDelayEvents;
void RemoveHookAsSystem();
// How many times the system removed the hook, and every UnhookWindowsHookEx.
extern int hookRemovals;
extern std::vector<HHOOK> unhooked;
// The session's last input; the mouse moves.
extern DWORD lastInputTime;
void MoveMouse();
struct WinEventHookRecord {
  HWINEVENTHOOK handle;
  DWORD eventMin;
  DWORD eventMax;
  WINEVENTPROC proc;
  DWORD flags;
  bool alive;
};
extern std::vector<WinEventHookRecord> winEventHooks;
extern bool desktopSwitchEvents;
// Calls the procedures of the living win-event hooks that asked for this
// event (waiting while the program's thread is busy).
void RaiseWinEvent(DWORD event, HWND window);
// The user goes to the secure desktop and comes back: every key held is
// released there, the keys in `toggled` are tapped there (their toggles
// flip), and the input desktop switches twice.
void SecureDesktopWith(const std::vector<DWORD>& toggled);
// A toggle key tapped where the hook never sees it (an elevated window, or
// the hook is gone): the system's toggle flips.
void ToggleUnseen(DWORD vk);
// Another program injects one key event with this extra information.
bool InjectOther(DWORD vk, bool up, ULONG_PTR extraInfo, DWORD scanCode = 0);
// Integrity levels by process id (GetWindowThreadProcessId's): the program
// is 100; others are medium unless set.
extern std::map<DWORD, DWORD> integrityOfProcess;
DWORD ProcessOf(HWND window);
// Makes a window's process run elevated (high integrity).
void Elevate(HWND window);
extern bool hookSeesElevatedInput;
// OpenProcess fails for these process ids (a protected process).
extern std::vector<DWORD> processesRefusingQuery;
// Handles of processes and tokens the program opened and has not closed.
extern int openSecurityHandles;
// Input that UIPI dropped: events the program sent into an elevated window.
extern std::vector<INPUT> droppedInput;
// Sleep and resume: every key held comes up unseen, the hidden window gets
// WM_POWERBROADCAST PBT_APMRESUMEAUTOMATIC, and the hook may be gone after
// it (removeHook).
void SleepAndResume(bool removeHook);
void ResetSession();

// Restores every knob and record to its initial state.
void Reset();

// The console (console.cpp). parentConsole: the process that started the
// program has a console, as a command prompt has and Explorer has not.
// consoleGone: the console went away after attaching; writes to it fail.
// What reaches the console collects in consoleText; with printConsole it
// goes to standard output as well.
extern bool parentConsole;
extern bool consoleAttached;
extern bool consoleGone;
extern bool printConsole;
extern std::u16string consoleText;
void ResetConsole();
HANDLE OpenConsoleOutput();
bool CloseConsoleHandle(HANDLE object);
int OpenConsoleHandles();
// Forgets what the desktop recorded of messages and input (posted and
// queued messages, events seen, passed and sent, beeps, key-state
// questions, translations, what the application typed), keeping windows,
// hook, layouts and key state.
void ForgetInputRecords();
// Parts of Reset owned by the window and input simulation.
void ResetUser();
void ResetKeyboard();
void ResetDialogs();

// ---- Start-up checks: file identity, truncation, the instance mutex ----
// Kept apart from Fn and the knobs above; Reset restores all of them.

// Faults of the calls these checks make, used like Fn with FailNth and
// FailAlways.
enum class StartupFn : int {
  GetFileInformationByHandle,
  SetFilePointerEx,
  SetEndOfFile,
  CreateMutexW,  // fails with ERROR_INVALID_HANDLE: the name is another kind of object
  WaitForSingleObject,
  Count
};
void FailNth(StartupFn fn, uint64_t n);
void FailAlways(StartupFn fn);
bool Fails(StartupFn fn);

// Named mutexes belong to the session and are shared with its other
// processes. A test plays one other process that owns the mutex of this
// name (empty: none). It ends, abandoning the mutex, once this process has
// spent otherInstanceEndsAfter milliseconds waiting for it; -1: it runs on.
// Nobody sleeps: the simulated waits only count their time.
extern std::u16string otherInstanceMutex;
extern long long otherInstanceEndsAfter;
// The other process runs with rights this one lacks (as administrator), so
// opening its mutex is refused with ERROR_ACCESS_DENIED.
extern bool otherInstanceDeniesAccess;
struct MutexCall {
  std::u16string name;
  BOOL initialOwner;
  HANDLE handle;  // null when refused
};
extern std::vector<MutexCall> mutexCalls;
struct WaitCall {
  HANDLE object;
  DWORD milliseconds;
  DWORD result;
};
extern std::vector<WaitCall> waitCalls;
extern uint64_t waitedMilliseconds;
// True while this process owns the mutex of this name.
bool OwnsMutex(const std::u16string& name);

// Runs while a message box is open, before it is answered.
extern std::function<void(const BoxCall& box)> onMessageBox;

// The part of Reset for this block's state (but onMessageBox).
void ResetStartupChecks();

// ---- Reloading the configuration: full paths, file stamps, replacing a
// file in one step, the editor, window timers and menu check marks ----
// Kept apart like the start-up checks; Reset restores all of them.
// - The read-only attribute is the owner's write permission: a file
//   without it cannot be opened for writing, nor replaced by MoveFileExW
//   (as on Windows, also for a process that could write it on Linux).
// - Window timers fire only when a test says so (FireTimer): WM_TIMER is
//   posted to the timer's window, as Windows posts it when the queue is empty.
enum class ReloadFn : int {
  GetFullPathNameW,
  GetFileAttributesExW,
  MoveFileExW,
  DeleteFileW,
  ShellExecuteExW,
  ShellExecuteW,
  SetTimer,
  Count
};
void FailNth(ReloadFn fn, uint64_t n);
void FailAlways(ReloadFn fn);
bool Fails(ReloadFn fn);

// Runs at every GetFileAttributesExW call with the name asked about,
// before it is answered: a test changes a file there "meanwhile".
extern std::function<void(const std::u16string& name)> onFileAttributes;
struct MoveCall {
  std::u16string from;
  std::u16string to;
  DWORD flags;
  BOOL result;
};
extern std::vector<MoveCall> moves;
extern std::vector<std::u16string> deletedFiles;

// A program is registered for ".txt" files (on Windows and under Wine:
// notepad, or the user's editor); without one ShellExecuteExW fails with
// ERROR_NO_ASSOCIATION. ShellExecuteW starts a program by its name.
extern bool txtAssociation;
struct ShellCall {
  bool ex;  // ShellExecuteExW rather than ShellExecuteW
  uint32_t mask;
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  std::u16string className;
  int show;
  bool started;  // a program was started
};
extern std::vector<ShellCall> shellCalls;

struct WindowTimer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
};
// The timers that are set, in the order they were first set.
extern std::vector<WindowTimer> windowTimers;
const WindowTimer* TimerOf(UINT_PTR id);
// Posts WM_TIMER for the timer with this id; false when none is set.
bool FireTimer(UINT_PTR id);

void ResetReload();

}  // namespace sim
