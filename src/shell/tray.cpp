#include "tray.h"

#include "../../res/resource.h"
#include "../app/entry.h"
#include "../hook/hook.h"
#include "../hook/look.h"
#include "../log/log.h"
#include "compose_key_menu.h"
#include "dpi.h"
#include "failed_look.h"
#include "tray_notice.h"
#include "window.h"

HMENU trayMenu;

namespace {

// The first version of the structure, up to and including a 64-unit tip:
// every shell understands it, and nothing later is used.
constexpr DWORD iconDataSize = 168;
constexpr UINT iconFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;

void DescribeIcon(NOTIFYICONDATAW& data, HWND window) {
  memset(&data, 0, sizeof data);
  data.cbSize = iconDataSize;
  data.hWnd = window;
  data.uID = TRAY_ICON_ID;
}

void CopyTip(WCHAR* tip, const WCHAR* text) {
  size_t length = WideLength(text);
  memcpy(tip, text, (length + 1) * sizeof(WCHAR));
}

// Each look's tip, in the order of TrayLook; its icon is the resource that
// follows IDI_APP in the same order.
const WCHAR* const lookTips[] = {WIDE("VELM"), WIDE("VELM (composing)"), WIDE("VELM (off)")};
// In place of the plain tip while a window run as administrator is in front.
const WCHAR* const outOfReachTip = WIDE("VELM (cannot type into administrator windows)");
static_assert(IDI_COMPOSING == IDI_APP + 1 && IDI_OFF == IDI_APP + 2, "the looks' icons follow IDI_APP");

// The icon the shell shows: ours until the next one has replaced it.
HICON shownIcon;

// At the size the notification area shows small icons at the dpi of the
// hidden window's monitor, so that the shell stretches nothing.
HICON LookIcon(HWND window, int resource) { return LoadIconForDpi(resource, SM_CXSMICON, WindowDpi(window)); }

// The shell has its own copy of an icon it was given; the one it showed
// before is ours to destroy once the new one has taken its place.
BOOL NotifyShell(DWORD message, NOTIFYICONDATAW& data) {
  BOOL result = Shell_NotifyIconW(message, &data);
  if (data.hIcon == shownIcon) return result;
  if (shownIcon != nullptr) DestroyIcon(shownIcon);
  shownIcon = data.hIcon;
  return result;
}

// A notice, then the out-of-reach tip, stand in for the plain tip only:
// composing and off say more.
void DescribeLook(HWND window, NOTIFYICONDATAW& data, TrayLook look, bool outOfReach) {
  data.hIcon = LookIcon(window, IDI_APP + static_cast<int>(look));
  const WCHAR* tip = lookTips[static_cast<int>(look)];
  if (look == TrayLook::Plain && trayNotice[0] != 0) {
    tip = trayNotice;
  } else if (look == TrayLook::Plain && outOfReach) {
    tip = outOfReachTip;
  }
  CopyTip(data.szTip, tip);
}

struct ComposeItemState {
  MENUITEMINFOW info;
  bool known;  // the menu exists and told us the item's state
};

ComposeItemState ReadComposeItem() {
  ComposeItemState item;
  memset(&item.info, 0, sizeof item.info);
  item.info.cbSize = sizeof item.info;
  item.info.fMask = MIIM_STATE;
  item.known = trayMenu != nullptr && GetMenuItemInfoW(trayMenu, IDM_COMPOSE_ENABLED, FALSE, &item.info) != 0;
  return item;
}

}  // namespace

// A shell that restarted gets the icon in the look it had.
bool AddTrayIcon(HWND window) {
  LogLine(LogLevel::Info, "Creating tray icon…");
  NOTIFYICONDATAW data;
  DescribeIcon(data, window);
  data.uFlags = iconFlags;
  data.uCallbackMessage = WM_TRAY_NOTIFY;
  DescribeLook(window, data, shownLook, shownOutOfReach);
  BOOL result = NotifyShell(NIM_ADD, data);
  LogResult(result);
  return result != 0;
}

void RemoveTrayIcon(HWND window) {
  NOTIFYICONDATAW data;
  DescribeIcon(data, window);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

// The look comes from a posted message, also from other programs: a value
// that is no look is none of ours. A failed sequence's look gives way to
// composing and off at once; the plain look waits for its end.
void ShowTrayLook(HWND window, WPARAM look, LPARAM outOfReach) {
  if (look > static_cast<WPARAM>(TrayLook::Off)) return;
  if (failedLookShown) {
    if (look == static_cast<WPARAM>(TrayLook::Plain)) return;
    failedLookShown = false;
    KillTimer(window, failedTimerId);
  }
  NOTIFYICONDATAW data;
  DescribeIcon(data, window);
  data.uFlags = NIF_ICON | NIF_TIP;
  DescribeLook(window, data, static_cast<TrayLook>(look), outOfReach == 1);
  NotifyShell(NIM_MODIFY, data);
}

void ShowTrayIcon(HWND window, int icon, const WCHAR* tip) {
  NOTIFYICONDATAW data;
  DescribeIcon(data, window);
  data.uFlags = NIF_ICON | NIF_TIP;
  data.hIcon = LookIcon(window, icon);
  CopyTip(data.szTip, tip);
  NotifyShell(NIM_MODIFY, data);
}

void LoadTrayMenu() {
  if (trayMenu != nullptr) return;
  LogLine(LogLevel::Info, "Loading the menu…");
  trayMenu = LoadMenuW(programInstance, MAKEINTRESOURCEW(IDR_TRAYMENU));
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(trayMenu)});
}

// Without a menu the calls below fail harmlessly and nothing is shown; the
// next click tries to load it again.
void ShowTrayMenu(HWND window) {
  LogLine(LogLevel::Info, "Tray icon clicked, showing popup menu.");
  LoadTrayMenu();
  POINT point;
  point.x = 0;
  point.y = 0;
  GetCursorPos(&point);
  MarkComposeKey();
  HMENU popup = GetSubMenu(trayMenu, 0);
  // A popup whose owner is not in the foreground would not close when the
  // user clicks elsewhere, and the posted message makes the menu's closing
  // take effect at once.
  SetForegroundWindow(window);
  TrackPopupMenu(popup, TPM_LEFTBUTTON, point.x, point.y, 0, window, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);
}

// The check mark is the record of whether composing is on. When it cannot
// be read there is nothing sound to flip, so state and mark stay as they are.
void ToggleCompose() {
  LoadTrayMenu();
  ComposeItemState item = ReadComposeItem();
  if (!item.known) {
    LogLine(LogLevel::Warn, "Couldn't read the check mark of 'Compose enabled', leaving the compose key as it is.");
    return;
  }
  if ((item.info.fState & MFS_CHECKED) != 0) {
    DisableCompose();
  } else {
    EnableCompose();
  }
  item.info.fState ^= MFS_CHECKED;
  SetMenuItemInfoW(trayMenu, IDM_COMPOSE_ENABLED, FALSE, &item.info);
  FollowLook();
}

void ExitFromMenu(HWND window) {
  LogLine(LogLevel::Info, "'Exit' selected in menu, destroying the window.");
  DestroyWindow(window);
}
