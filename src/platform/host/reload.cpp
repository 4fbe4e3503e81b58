// Full paths, file stamps, replacing a file in one step, opening a file in
// an editor, window timers and menu check marks.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim.h"
#include "win32_host.h"

namespace sim {

// Paths, stamps, renames and deletes work on the real file system through POSIX calls, while
// editor starts, window timers and check marks exist only as records. A call that can be made to
// fail asks Fails, which counts it and applies what FailNth or FailAlways set up. Moves and shell
// starts are recorded before their outcome is known, and the last record is updated afterwards.
// ResetReload clears the faults, the callback and the records.
std::function<void(const std::u16string& name)> onFileAttributes;
std::vector<MoveCall> moves;
std::vector<std::u16string> deletedFiles;
bool txtAssociation = true;
std::vector<ShellCall> shellCalls;
std::vector<WindowTimer> windowTimers;

namespace {
Fault reloadFaults[static_cast<int>(ReloadFn::Count)];
}

void FailNth(ReloadFn fn, uint64_t n) {
  Fault& f = reloadFaults[static_cast<int>(fn)];
  // Counts from the calls already made: after three calls, n = 1 gives failAt 4, so the very next
  // call fails and the fifth passes again.
  f.failAt = f.calls + n;
}
void FailAlways(ReloadFn fn) { reloadFaults[static_cast<int>(fn)].always = true; }
bool Fails(ReloadFn fn) {
  Fault& f = reloadFaults[static_cast<int>(fn)];
  // Counted before the comparison, so failAt 0, the state after a reset, matches no call. Ask once
  // per simulated call, since a second question would use up another turn.
  ++f.calls;
  return f.always || f.calls == f.failAt;
}

const WindowTimer* TimerOf(UINT_PTR id) {
  for (const WindowTimer& t : windowTimers) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

bool FireTimer(UINT_PTR id) {
  // The id alone decides, so when two windows use the same id the timer set first fires. It stays
  // in the list and can fire again, and its message waits in the queue like any posted one.
  const WindowTimer* timer = TimerOf(id);
  if (timer == nullptr) return false;
  PostMessageW(timer->window, WM_TIMER, id, 0);
  return true;
}

void ResetReload() {
  for (Fault& f : reloadFaults) f = Fault{0, 0, false};
  onFileAttributes = nullptr;
  moves.clear();
  deletedFiles.clear();
  txtAssociation = true;
  shellCalls.clear();
  windowTimers.clear();
}

}  // namespace sim

namespace {

std::u16string Text(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

FILETIME TimeOf(const struct timespec& t) {
  // FILETIME counts steps of 100 ns from 1601, and 11644473600 seconds lie between then and 1970:
  // Unix second 0 becomes 116444736000000000.
  uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600u) * 10000000u + static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD AttributesOf(const struct stat& st) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // The owner's write bit stands for the read-only attribute, whoever runs the program.
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is given when no other bit is set.
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool Stat(LPCWSTR name, struct stat& st) {
  if (name == nullptr || stat(sim::Utf8(name).c_str(), &st) != 0) {
    // A null name and whatever error stat meets are all reported as a file not found.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

// The current directory in front of a relative name; nothing is resolved.
DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  sim::calls.push_back("GetFullPathNameW");
  if (sim::Fails(sim::ReloadFn::GetFullPathNameW) || name == nullptr || name[0] == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::u16string full = name;
  if (full[0] != u'/') {
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) return 0;
    full = sim::Utf16(directory) + u"/" + full;
  }
  // Too small a buffer stays untouched and the result counts the terminator; success does not
  // count it. "/a/b" gives 5 for a size of 4, and 4 for a size of 5.
  if (full.size() + 1 > size) return static_cast<DWORD>(full.size() + 1);
  memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
  // The path holds a slash by now, so rfind finds one. For a name ending in a slash this points at
  // the terminator.
  if (filePart != nullptr) *filePart = buffer + full.rfind(u'/') + 1;
  return static_cast<DWORD>(full.size());
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  sim::calls.push_back("GetFileAttributesW");
  struct stat st;
  if (!Stat(name, st)) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(st);
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS, LPVOID information) {
  sim::calls.push_back("GetFileAttributesExW");
  // Runs before the fault check and before stat, so a change it makes to the file is already seen
  // by this call.
  if (sim::onFileAttributes) sim::onFileAttributes(Text(name));
  struct stat st;
  if (sim::Fails(sim::ReloadFn::GetFileAttributesExW)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!Stat(name, st)) return FALSE;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  data->dwFileAttributes = AttributesOf(st);
  data->ftCreationTime = TimeOf(st.st_ctim);
  data->ftLastAccessTime = TimeOf(st.st_atim);
  data->ftLastWriteTime = TimeOf(st.st_mtim);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

// A rename, which replaces the target in one step; Windows refuses to
// replace a read-only file or a directory.
BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR replacement, DWORD flags) {
  sim::calls.push_back("MoveFileExW");
  // Entered as failed and corrected at the end, so refused moves are listed as well.
  sim::moves.push_back({Text(existing), Text(replacement), flags, FALSE});
  struct stat target;
  bool targetExists = stat(sim::Utf8(replacement).c_str(), &target) == 0;
  BOOL result = FALSE;
  if (sim::Fails(sim::ReloadFn::MoveFileExW)) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (targetExists && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
  } else if (targetExists && (AttributesOf(target) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    SetLastError(ERROR_ACCESS_DENIED);
  } else if (rename(sim::Utf8(existing).c_str(), sim::Utf8(replacement).c_str()) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  } else {
    result = TRUE;
  }
  sim::moves.back().result = result;
  return result;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  sim::calls.push_back("DeleteFileW");
  if (sim::Fails(sim::ReloadFn::DeleteFileW)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat st;
  if (!Stat(name, st)) return FALSE;
  // unlink does not look at the file's own write bit, so it is tested first to refuse a read-only
  // file as Windows does.
  if (!(st.st_mode & S_IWUSR) || unlink(sim::Utf8(name).c_str()) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  sim::deletedFiles.push_back(Text(name));
  return TRUE;
}

// With SEE_MASK_CLASSNAME the program registered for that class opens the
// file, whatever the file's own extension.
BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  sim::calls.push_back("ShellExecuteExW");
  bool byClass = (info->fMask & SEE_MASK_CLASSNAME) != 0;
  sim::shellCalls.push_back({true, info->fMask, Text(info->lpVerb), Text(info->lpFile), Text(info->lpParameters),
                             byClass ? Text(info->lpClass) : u"", info->nShow, false});
  struct stat st;
  if (info->cbSize != sizeof(SHELLEXECUTEINFOW) || sim::Fails(sim::ReloadFn::ShellExecuteExW)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only the class ".txt" opens, and only while txtAssociation is set; a call without
  // SEE_MASK_CLASSNAME ends here too.
  if (!byClass || Text(info->lpClass) != u".txt" || !sim::txtAssociation) {
    SetLastError(ERROR_NO_ASSOCIATION);
    // Values up to 32 are error codes: 31 goes with the missing association, 2 below with the
    // missing file.
    info->hInstApp = reinterpret_cast<HINSTANCE>(31);
    return FALSE;
  }
  if (!Stat(info->lpFile, st)) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(2);
    return FALSE;
  }
  info->hInstApp = reinterpret_cast<HINSTANCE>(42);
  sim::shellCalls.back().started = true;
  return TRUE;
}

// A value above 32 means the program started.
HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int show) {
  sim::calls.push_back("ShellExecuteW");
  sim::shellCalls.push_back({false, 0, Text(verb), Text(file), Text(parameters), u"", show, false});
  // The file itself is not looked up here, unlike in ShellExecuteExW.
  if (sim::Fails(sim::ReloadFn::ShellExecuteW)) return reinterpret_cast<HINSTANCE>(2);
  sim::shellCalls.back().started = true;
  return reinterpret_cast<HINSTANCE>(42);
}

// Setting a timer again under its id replaces it.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC) {
  sim::calls.push_back("SetTimer");
  if (sim::Fails(sim::ReloadFn::SetTimer) || sim::FindWindow(window) == nullptr) return 0;
  for (sim::WindowTimer& t : sim::windowTimers) {
    // Window and id together name a timer, so the same id on another window is a separate one. A
    // replaced timer keeps its place in the list.
    if (t.window == window && t.id == id) {
      t.elapse = elapse;
      return id;
    }
  }
  sim::windowTimers.push_back({window, id, elapse});
  return id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  sim::calls.push_back("KillTimer");
  for (size_t i = 0; i < sim::windowTimers.size(); ++i) {
    if (sim::windowTimers[i].window == window && sim::windowTimers[i].id == id) {
      // The loop ends right after the erase, so the shifted indexes do no harm. SetTimer keeps the
      // pair unique, so no second match is left behind.
      sim::windowTimers.erase(sim::windowTimers.begin() + static_cast<std::ptrdiff_t>(i));
      return TRUE;
    }
  }
  return FALSE;
}

// By command, in the popup or its submenu; the previous state, or -1 when
// there is no such item.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check) {
  if (menu == nullptr) return static_cast<DWORD>(-1);
  for (sim::MenuItem& m : sim::menuItems) {
    if (m.separator || m.id != item) continue;
    DWORD previous = m.state & MF_CHECKED;
    // Only the MF_CHECKED bit is taken from check; the item's other state bits stay. The result is
    // therefore 0 or MF_CHECKED, which cannot be mistaken for -1.
    m.state = (m.state & ~MF_CHECKED) | (check & MF_CHECKED);
    return previous;
  }
  return static_cast<DWORD>(-1);
}
