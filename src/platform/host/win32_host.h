// The Linux stand-in for the Win32 functions VELM calls. Files, environment,
// command line and heap are real; windows, hook, input, tray and processes are
// a scriptable simulation (see sim.h) so that tests can drive and observe them.
#pragma once

#include "types.h"

// kernel32
HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
LPWSTR WINAPI GetCommandLineW();
HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
// Null is an ordinary answer: dpi.cpp looks up the per-dpi user32 calls by name and takes an older
// call or 96 dpi when one is missing.
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
// Adds no reference to the module, so the handle User32Function gets from it must not go to
// FreeLibrary.
HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// Failure is INVALID_HANDLE_VALUE, not null; CreateMutexW and OpenProcess do return null, so the
// tests for the two kinds are not interchangeable.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
DWORD WINAPI GetFileType(HANDLE file);
BOOL WINAPI CloseHandle(HANDLE object);
BOOL WINAPI AttachConsole(DWORD processId);
BOOL WINAPI WriteConsoleW(HANDLE console, const void* buffer, DWORD count, LPDWORD written, LPVOID reserved);
// Read it directly after the call that failed, since a later call, even a successful one, may
// replace the value.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
// The result has two meanings: the length without the terminator when the value fits, the size
// needed including it when not. For "abc", size 4 returns 3 and size 3 returns 4; 0 can also stand
// for an empty value.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetPriorityClass(HANDLE process);
// commandLine is not const because the call may write into the buffer, so a string literal must
// not be passed. On success the caller owns both the process and the thread handle.
BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, STARTUPINFOW* startupInfo,
                           PROCESS_INFORMATION* processInformation);
DWORD WINAPI ResumeThread(HANDLE thread);
BOOL WINAPI CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback, LPVOID parameter,
                                  DWORD dueTime, DWORD period, ULONG_PTR flags);
BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
// Cuts or extends the file at the current file pointer, so SetFilePointerEx has to come first.
BOOL WINAPI SetEndOfFile(HANDLE file);
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

// shell32
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argc);
BOOL WINAPI Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data);

// gdi32
int WINAPI SetBkMode(HDC dc, int mode);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);

// user32
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL WINAPI MessageBeep(UINT type);
HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
SHORT WINAPI GetAsyncKeyState(int virtualKey);
// Follows the messages the thread has taken from its queue, whereas GetAsyncKeyState asks for the
// state at the moment of the call. A negative result means the key is down; the lowest bit is the
// toggle.
SHORT WINAPI GetKeyState(int virtualKey);
BOOL WINAPI GetKeyboardState(BYTE* state);
BOOL WINAPI SetKeyboardState(BYTE* state);
HWND WINAPI GetForegroundWindow();
BOOL WINAPI GetGUIThreadInfo(DWORD threadId, PGUITHREADINFO info);
DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
HKL WINAPI GetKeyboardLayout(DWORD threadId);
// The key and Shift state (high byte: 1 Shift, 2 Ctrl, 4 Alt) that type a
// character on a layout, dead keys included; -1 for none.
SHORT WINAPI VkKeyScanExW(WCHAR character, HKL layout);
// Only SPI_GETDEFAULTINPUTLANG: the default input language's layout.
BOOL WINAPI SystemParametersInfoW(UINT action, UINT param, PVOID value, UINT winIni);
// A negative result marks a dead key, 0 no translation, and a positive one the number of units
// written, which may lack a terminator.
int WINAPI ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferSize,
                       UINT flags, HKL layout);
BOOL WINAPI SetForegroundWindow(HWND window);
UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the window procedure and returns its answer, which PostMessageW cannot; FontOf depends on
// this to read back a font handle.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// Not a plain BOOL: 0 is WM_QUIT and -1 an error, so a loop testing only for non-zero would go on
// after an error.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* windowClass);
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI DestroyWindow(HWND window);
UINT WINAPI RegisterWindowMessageW(LPCWSTR name);
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU WINAPI GetSubMenu(HMENU menu, int position);
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
// WM_INITDIALOG is handled before the call returns, so AboutDialogProc has laid out its dialog by
// the time ShowAboutDialog has the handle.
HWND WINAPI CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM init);
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM init);
// Meant for dialogs run by DialogBoxParamW, which then returns result; a modeless one is closed
// with DestroyWindow, as AboutDialogProc does.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
// Takes a width and a height, not a right and a bottom edge, hence the subtractions in
// PlaceControls.
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
DWORD WINAPI GetSysColor(int index);
HBRUSH WINAPI GetSysColorBrush(int index);

// msvcrt's wide-string routines, for 16-bit units (wchar_t is 32-bit here).
size_t WideLength(LPCWSTR text);
// Compares unit by unit, so letter case counts: config_watch.cpp takes "A" and "a" for two
// different file names.
int WideCompare(LPCWSTR a, LPCWSTR b);

// ---- Dialog controls, the dialog keyboard interface, window geometry, the
// clipboard, icons and case mapping (dialogs.cpp, controls.cpp,
// geometry.cpp, clipboard.cpp, locale.cpp).

// kernel32
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
// Null means success here. Once SetClipboardData has accepted a block it must not be freed, which
// is why CopyToClipboard frees it only when it was not taken.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
int WINAPI LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int sourceLength, LPWSTR destination,
                        int destinationLength);

// user32
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus();
BOOL WINAPI MapDialogRect(HWND dialog, RECT* rect);
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int size);
// left and top are 0, so right and bottom are the client size. SetClientSize uses them as such,
// but has to subtract the edges GetWindowRect gives, which are screen coordinates.
BOOL WINAPI GetClientRect(HWND window, RECT* rect);
BOOL WINAPI GetWindowRect(HWND window, RECT* rect);
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL WINAPI ShowWindow(HWND window, int command);
BOOL WINAPI IsIconic(HWND window);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI OpenClipboard(HWND owner);
BOOL WINAPI EmptyClipboard();
HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
BOOL WINAPI CloseClipboard();

// ---- Reloading the configuration (reload.cpp): full paths, file stamps,
// replacing a file in one step, the editor, window timers, check marks.

// kernel32
DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
// Failure is INVALID_FILE_ATTRIBUTES, which has every bit set, so test for it before testing a
// single attribute bit.
DWORD WINAPI GetFileAttributesW(LPCWSTR name);
BOOL WINAPI GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information);
BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR replacement, DWORD flags);
BOOL WINAPI DeleteFileW(LPCWSTR name);

// shell32
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info);
HINSTANCE WINAPI ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               int show);

// user32
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
// ---- Sessions and desktops (session.cpp): the tick count, the session's
// last input, win events, and the integrity levels of processes (advapi32).

// kernel32
DWORD WINAPI GetTickCount();
HANDLE WINAPI OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);

// user32
BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info);
HWINEVENTHOOK WINAPI SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE module, WINEVENTPROC proc,
                                     DWORD processId, DWORD threadId, DWORD flags);
BOOL WINAPI UnhookWinEvent(HWINEVENTHOOK hook);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);

// advapi32
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS type, LPVOID information, DWORD length,
                                PDWORD returnLength);
PUCHAR WINAPI GetSidSubAuthorityCount(PSID sid);
// The pointer leads into the SID itself, so it lasts no longer than the buffer holding it; index
// runs from 0 to one less than GetSidSubAuthorityCount gives.
PDWORD WINAPI GetSidSubAuthority(PSID sid, DWORD index);
