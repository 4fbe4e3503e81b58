// Types, structures and constants of the Win32 subset VELM uses, for the
// Linux build. Values and layouts are the documented 64-bit Windows ones,
// because code and tests rely on them (structure sizes passed as cbSize,
// lParam bit layouts, message numbers).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define APIENTRY

// An int rather than C++ bool, so a successful call may return a nonzero value other than 1. Test
// a result against FALSE or for nonzero, not for equality with TRUE.
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because long is 64 bits wide on 64-bit Linux. With plain long, each structure
// below that holds a LONG or a POINT would grow and lose its Windows layout.
typedef int32_t LONG;
typedef int16_t SHORT;
typedef int INT;
typedef unsigned int UINT;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef int64_t INT_PTR;
typedef int64_t LONG_PTR;
typedef uint64_t UINT_PTR;
typedef uint64_t ULONG_PTR;
typedef uint64_t DWORD_PTR;
typedef size_t SIZE_T;
typedef WORD ATOM;
typedef DWORD COLORREF;
// WPARAM is unsigned and LPARAM is signed, but both are 64 bits wide, so either can carry a
// pointer: user32.cpp passes an HFONT through wParam and a text pointer through lParam.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
// char16_t and not wchar_t, which has 4 bytes on Linux. Text therefore stays UTF-16, u"" literals
// match the type, and an array such as WCHAR[128] takes 256 bytes.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
// One byte, unlike BOOL with four, so the two cannot be exchanged in a structure or a callback
// signature.
typedef BYTE BOOLEAN;
typedef DWORD* LPDWORD;
typedef void* HANDLE;

// Gives each handle type a structure of its own, so that the compiler refuses an HWND where an
// HMENU is expected. A plain HANDLE is void* and accepts them all. The pointers are opaque values:
// user32.cpp builds window handles from numbers, so they must not be dereferenced.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HHOOK);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HCURSOR);
DECLARE_HANDLE(HKL);
#undef DECLARE_HANDLE
typedef HINSTANCE HMODULE;

#define TRUE 1
#define FALSE 0
// All bits set, not null. A file handle from a failed open must be compared with this value; a
// null test would let it through.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// Packs a number from 0 to 0xFFFF into a pointer. Name and ResourceNumber in user32.cpp recognise
// it by being below 0x10000. The WORD cast drops higher bits, so 0x10001 becomes 1.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
// For 0x12345678 LOWORD gives 0x5678 and HIWORD gives 0x1234. Both are unsigned: a packed
// coordinate of -1 comes out as 65535 and needs a cast to SHORT to be negative again.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))

// The two halves and QuadPart share the same eight bytes. On a little-endian machine QuadPart
// 0x100000002 reads as HighPart 1 and LowPart 2.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT;

// user32.cpp fills this by position, as in {window, message, wParam, lParam, 0, {0, 0}, 0}, so the
// order of the fields matters to the code as well as to the layout. A null hwnd marks a message to
// the thread and not to a window.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
} MSG, *LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// LRESULT and INT_PTR are both int64_t here, so this is the same type as WNDPROC and the compiler
// cannot catch a mix-up. The meaning of the return value still differs: a dialog procedure mostly
// reports whether it handled the message.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* HOOKPROC)(int, WPARAM, LPARAM);
typedef void(CALLBACK* WAITORTIMERCALLBACK)(PVOID, BOOLEAN);
// A placeholder signature. Cast the pointer to the function's real type before calling through it.
typedef INT_PTR(WINAPI* FARPROC)();

typedef struct tagWNDCLASSEXW {
  // Must be set to sizeof(WNDCLASSEXW) by the caller; RegisterClassExW in user32.cpp returns 0 for
  // another value.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW;

typedef struct tagKBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KBDLLHOOKSTRUCT;

// What ntdll's RtlGetVersion fills in: the version as the system has it,
// whatever compatibility mode the program runs in.
typedef struct _OSVERSIONINFOW {
  // Set by the caller before the call, so that the callee knows which layout it is filling.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

constexpr UINT SPI_GETDEFAULTINPUTLANG = 0x0059;

typedef struct tagGUITHREADINFO {
  DWORD cbSize;
  DWORD flags;
  HWND hwndActive;
  HWND hwndFocus;
  HWND hwndCapture;
  HWND hwndMenuOwner;
  HWND hwndMoveSize;
  HWND hwndCaret;
  RECT rcCaret;
} GUITHREADINFO, *PGUITHREADINFO;

typedef struct tagKEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KEYBDINPUT;

// The larger member of INPUT's union: 32 bytes against 24 for KEYBDINPUT. Without it INPUT would
// shrink from 40 bytes to 32, and an array of them would have the wrong stride even when it holds
// only keys.
typedef struct tagMOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MOUSEINPUT;

typedef struct tagINPUT {
  // Selects the union member that counts: INPUT_MOUSE for mi, INPUT_KEYBOARD for ki. Four bytes of
  // padding follow, because the union is aligned to 8.
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
} INPUT, *LPINPUT;

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;

typedef struct _NOTIFYICONDATAW {
  // Says how much of the structure the caller fills. Shell_NotifyIconW in user32.cpp copies at
  // most this many bytes and leaves the rest of its copy zero.
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  // Both names stand for the same four bytes, so setting one overwrites the other.
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW;

typedef struct tagMENUITEMINFOW {
  UINT cbSize;
  // Names the fields that a get or set call is to touch. The calls in user32.cpp act on MIIM_STATE
  // alone, which covers fState.
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  void* hbmpChecked;
  void* hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  void* hbmpItem;
} MENUITEMINFOW;

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW;

// Both handles belong to whoever receives this structure and are closed separately; the two ids
// need no closing.
typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION;

typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  void* ExceptionAddress;
  // The number of valid entries in ExceptionInformation. For an access violation the first entry
  // tells the kind of access and the second the address that was touched.
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[15];
} EXCEPTION_RECORD;

typedef struct _EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  void* ContextRecord;
} EXCEPTION_POINTERS;

typedef LONG(WINAPI* LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS*);

// Files and processes.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
// These five are alternatives and not bits: CREATE_NEW | CREATE_ALWAYS would equal OPEN_EXISTING.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_BAD_NETPATH 53u
#define ERROR_INVALID_NAME 123u
#define ERROR_ENVVAR_NOT_FOUND 203u
#define CREATE_SUSPENDED 0x4u
#define NORMAL_PRIORITY_CLASS 0x20u
#define IDLE_PRIORITY_CLASS 0x40u
#define HIGH_PRIORITY_CLASS 0x80u
#define BELOW_NORMAL_PRIORITY_CLASS 0x4000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x8000u
#define WT_EXECUTEDEFAULT 0x0u
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u

// Message boxes.
#define MB_OK 0x0u
// The button set sits in the low four bits and the icon in the next four. MB_YESNO |
// MB_ICONWARNING is 0x34: masked with 0xF it gives 0x4, with 0xF0 it gives 0x30. Compare the
// masked value for equality, since MB_ICONWARNING contains the bit of MB_ICONERROR.
#define MB_YESNO 0x4u
#define MB_ICONERROR 0x10u
#define MB_ICONWARNING 0x30u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// Window messages.
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ENDSESSION 0x0016u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_TIMER 0x0113u
#define WM_CTLCOLORSTATIC 0x0138u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_APP 0x8000u

// Keyboard.
#define WH_KEYBOARD_LL 13
#define HC_ACTION 0
#define LLKHF_EXTENDED 0x01u
// Windows sets LLKHF_INJECTED along with this flag, so a test for LLKHF_INJECTED finds both kinds
// of injected key.
#define LLKHF_LOWER_IL_INJECTED 0x02u
#define LLKHF_INJECTED 0x10u
#define LLKHF_ALTDOWN 0x20u
#define LLKHF_UP 0x80u
#define INPUT_MOUSE 0u
#define INPUT_KEYBOARD 1u
#define KEYEVENTF_EXTENDEDKEY 0x1u
// Not the bit that a hook reports for a release, which is LLKHF_UP, 0x80. Flags from a
// KBDLLHOOKSTRUCT must be translated before they go into a KEYBDINPUT, not copied.
#define KEYEVENTF_KEYUP 0x2u
#define KEYEVENTF_UNICODE 0x4u
#define KEYEVENTF_SCANCODE 0x8u
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_CLEAR 0x0C
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The digits are consecutive, so digit 5 is 0x60 + 5 = 0x65. The function keys run on in the same
// way from VK_F1: F10 is 0x70 + 9 = 0x79.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F13 0x7Cu
#define VK_PAUSE 0x13u
#define VK_F4 0x73
#define VK_F10 0x79
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_8 0xDF
#define VK_OEM_102 0xE2
#define VK_PACKET 0xE7
#define VK_NONAME 0xFC

// Menus, tray, dialogs, colours.
#define MIIM_STATE 0x1u
#define MFS_CHECKED 0x8u
#define TPM_LEFTBUTTON 0x0u
#define NIM_ADD 0x0u
#define NIM_MODIFY 0x1u
#define NIM_DELETE 0x2u
#define NIF_MESSAGE 0x1u
#define NIF_ICON 0x2u
#define NIF_TIP 0x4u
// Ends inside szTip: the fields before it take 40 bytes with padding, and 64 characters of 2 bytes
// make 168. A caller passing this size therefore has a tip of 64 characters and not 128.
#define NOTIFYICONDATAW_V1_SIZE 168
#define TRANSPARENT 1
#define OPAQUE 2
#define COLOR_WINDOW 5

// The layouts callers rely on: sizes passed to Windows in cb/cbSize fields
// and arrays of INPUT handed to SendInput.
static_assert(sizeof(INPUT) == 40);
static_assert(sizeof(KBDLLHOOKSTRUCT) == 24);
static_assert(sizeof(GUITHREADINFO) == 72);
// Five DWORDs make 20 bytes and 128 characters make 256, together 276.
static_assert(sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(STARTUPINFOW) == 104);
// The five UINTs take 20 bytes and are padded to 24 before hSubMenu; cch is padded in the same way
// before hbmpItem, which gives 80.
static_assert(sizeof(MENUITEMINFOW) == 80);

// Start-up's file and instance checks: who a file is, truncating it in
// place, the session's named mutex, and the help box.
typedef struct _FILETIME {
  // Two 32-bit halves and not one 64-bit number, which keeps the alignment at 4.
  // BY_HANDLE_FILE_INFORMATION then has no padding: 4 + 3 * 8 + 6 * 4 = 52. Widen the high half to
  // 64 bits before shifting it.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // Together with the two halves of the file index this identifies a file on the machine, so two
  // different paths can be recognised as the same file.
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define ERROR_INVALID_HANDLE 6u
#define ATTACH_PARENT_PROCESS static_cast<DWORD>(-1)
// CreateMutexW sets this error although it succeeds and returns a handle to the existing mutex.
// The last error has to be read right after the call, as the handle alone does not tell.
#define ERROR_ALREADY_EXISTS 183u
#define WAIT_OBJECT_0 0x0u
// The wait did obtain the mutex; its former owner ended without releasing it. The new owner has to
// release it as after WAIT_OBJECT_0.
#define WAIT_ABANDONED 0x80u
#define WAIT_TIMEOUT 0x102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MB_ICONINFORMATION 0x40u

static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52);
// ---- Dialog controls, the dialog keyboard interface, window geometry, the
// clipboard and case mapping: what the Sequences window uses.

typedef HANDLE HGLOBAL;
typedef DWORD LCID;

// MAKELONG(3, 2) is 0x00020003. The high part becomes a DWORD before the shift, because a WORD
// would be promoted to int and 0x8000 << 16 does not fit there.
#define MAKELONG(a, b) \
  ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD prevents sign extension: a high word of 0x8000 gives 0x80000000 in the
// 64-bit WPARAM and not 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u
// Contains the bit of WS_BORDER, so a window has a caption only if style & WS_CAPTION equals
// WS_CAPTION; a nonzero result may be just the border.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_VSCROLL 0x00200000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
// The same bits as WS_GROUP, and WS_MAXIMIZEBOX the same as WS_TABSTOP. Which meaning holds
// depends on whether the style belongs to a control or to a framed window.
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_APPWINDOW 0x00040000u
#define DS_3DLOOK 0x4u
#define DS_FIXEDSYS 0x8u
#define DS_SETFONT 0x40u
#define DS_CENTER 0x800u
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define SS_CENTER 0x1u
#define SS_ICON 0x3u
#define SS_REALSIZEIMAGE 0x800u
#define SS_WORDELLIPSIS 0xC000u
#define BS_DEFPUSHBUTTON 0x1u
#define ES_MULTILINE 0x4u
#define ES_AUTOVSCROLL 0x40u
#define ES_AUTOHSCROLL 0x80u
#define ES_READONLY 0x800u
#define ES_WANTRETURN 0x1000u
#define LBS_NOTIFY 0x1u
#define LBS_USETABSTOPS 0x80u
#define LBS_NOINTEGRALHEIGHT 0x100u

#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_SETREDRAW 0x000Bu
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_GETDLGCODE 0x0087u
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1

#define EM_GETSEL 0x00B0u
#define EM_SETSEL 0x00B1u
#define EM_LIMITTEXT 0x00C5u
// Notification codes arrive in the high word of WM_COMMAND's wParam, with the control's id in the
// low word. For control 5 this one gives 0x03000005.
#define EN_CHANGE 0x0300u
#define LB_ADDSTRING 0x0180u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_GETTOPINDEX 0x018Eu
#define LB_SETTABSTOPS 0x0192u
#define LB_GETITEMHEIGHT 0x01A1u
#define LB_INITSTORAGE 0x01A8u
// Returned, for example, when nothing is selected. Check for it before using a result as an index
// or a length.
#define LB_ERR (-1)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define BN_CLICKED 0

#define DLGC_WANTARROWS 0x1u
#define DLGC_WANTTAB 0x2u
#define DLGC_WANTALLKEYS 0x4u
#define DLGC_HASSETSEL 0x8u
#define DLGC_WANTCHARS 0x80u

#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9
#define SWP_NOSIZE 0x1u
#define SWP_NOMOVE 0x2u
#define SWP_NOZORDER 0x4u
#define SWP_NOACTIVATE 0x10u

#define CF_UNICODETEXT 13u
#define GMEM_MOVEABLE 0x2u

#define LOCALE_INVARIANT 0x007Fu
#define LCMAP_UPPERCASE 0x00000200u

// Reloading the configuration: full paths, file stamps, replacing a file in
// one step, opening it in an editor, window timers and menu check marks.
#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
// Has every attribute bit set. Compare with it before testing a single bit, or a missing file
// would pass for a directory.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_WRITE_THROUGH 0x8u
#define ERROR_NO_ASSOCIATION 1155u

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 } GET_FILEEX_INFO_LEVELS;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

#define SEE_MASK_CLASSNAME 0x1u
#define SEE_MASK_FLAG_NO_UI 0x400u
#define SW_SHOWNORMAL 1

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  uint32_t fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  void* hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

typedef void(WINAPI* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define MF_BYCOMMAND 0x0u
// Zero, so it cannot be tested as a bit; an item is unchecked when MF_CHECKED is absent.
#define MF_UNCHECKED 0x0u
#define MF_CHECKED 0x8u
// ---- Sessions and desktops: win events, the last input, power, process
// integrity levels (session.cpp).
struct HWINEVENTHOOK__ {
  int unused;
};
// Written out by hand because DECLARE_HANDLE is undefined again near the top of this header.
typedef struct HWINEVENTHOOK__* HWINEVENTHOOK;
typedef void(CALLBACK* WINEVENTPROC)(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD);
#define EVENT_SYSTEM_FOREGROUND 0x0003u
#define EVENT_SYSTEM_DESKTOPSWITCH 0x0020u
#define WINEVENT_OUTOFCONTEXT 0x0000u
#define WINEVENT_SKIPOWNPROCESS 0x0002u

typedef struct tagLASTINPUTINFO {
  UINT cbSize;
  // A tick count of 32 bits that wraps after about 49.7 days. Subtract it from the current count
  // in DWORD arithmetic: 5 - 0xFFFFFFFB gives the right distance of 10 ms across the wrap.
  DWORD dwTime;
} LASTINPUTINFO, *PLASTINPUTINFO;

#define WM_POWERBROADCAST 0x0218u
#define PBT_APMRESUMESUSPEND 0x0007u
#define PBT_APMRESUMEAUTOMATIC 0x0012u

typedef void* PSID;
typedef BYTE* PUCHAR;
typedef DWORD* PDWORD;
typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES;
// The SID that Label points to lies in the same buffer behind this structure, so sizeof is not
// enough. Ask for the size first, which fails with ERROR_INSUFFICIENT_BUFFER, then allocate that
// much and keep it while the SID is in use.
typedef struct _TOKEN_MANDATORY_LABEL {
  SID_AND_ATTRIBUTES Label;
} TOKEN_MANDATORY_LABEL;
typedef enum _TOKEN_INFORMATION_CLASS { TokenIntegrityLevel = 25 } TOKEN_INFORMATION_CLASS;
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define TOKEN_QUERY 0x0008u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INVALID_HOOK_HANDLE 1404u
// The levels rise with privilege and can be compared as numbers. Values between these steps occur,
// so test for a range and not for equality.
#define SECURITY_MANDATORY_LOW_RID 0x1000u
#define SECURITY_MANDATORY_MEDIUM_RID 0x2000u
#define SECURITY_MANDATORY_HIGH_RID 0x3000u
#define SECURITY_MANDATORY_SYSTEM_RID 0x4000u
