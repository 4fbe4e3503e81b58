// kernel32 on Linux: the heap, files and environment are real; modules,
// process creation and the timer queue are simulated.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "sim.h"
#include "window_model.h"
#include "win32_host.h"

namespace sim {

// One counter per simulated function, indexed by Fn. A function asks Fails once per call, which
// both counts the call and decides its outcome.
Fault faults[static_cast<int>(Fn::Count)];
HeapStats heap;
// While armed, ExitProcess stores its code here and jumps to the saved point instead of ending the
// process.
ExitTrap exitTrap;
std::vector<std::string> calls;
std::u16string commandLine;
bool wineExport;
DWORD windowsMajor = 10, windowsMinor = 0, windowsBuild = 19045;
bool rtlGetVersionExport = true;
std::u16string moduleFileName;
LPTOP_LEVEL_EXCEPTION_FILTER exceptionFilter;
// Entry i limits the i-th ReadFile call; a negative entry, or none, means no limit.
std::vector<long long> readCaps;
std::vector<DWORD> readRequests;
std::vector<std::string> writes;

Fault startupFaults[static_cast<int>(StartupFn::Count)];

namespace {

// n counts from now, not from the start: after 5 calls, n = 1 sets failAt to 6 and the next call
// fails. With n = 0 the mark is already behind and no call reaches it.
void FailNthOf(Fault& f, uint64_t n) { f.failAt = f.calls + n; }

bool FailsOf(Fault& f) {
  // Counting comes before comparing, so a zeroed Fault, with failAt 0, does not fail its first
  // call.
  ++f.calls;
  return f.always || f.calls == f.failAt;
}

}  // namespace

void FailNth(Fn fn, uint64_t n) { FailNthOf(faults[static_cast<int>(fn)], n); }

void FailAlways(Fn fn) { faults[static_cast<int>(fn)].always = true; }

uint64_t Calls(Fn fn) { return faults[static_cast<int>(fn)].calls; }

bool Fails(Fn fn) { return FailsOf(faults[static_cast<int>(fn)]); }

void FailNth(StartupFn fn, uint64_t n) { FailNthOf(startupFaults[static_cast<int>(fn)], n); }

void FailAlways(StartupFn fn) { startupFaults[static_cast<int>(fn)].always = true; }

bool Fails(StartupFn fn) { return FailsOf(startupFaults[static_cast<int>(fn)]); }

bool Called(const std::string& name) { return CallCount(name) != 0; }

size_t CallCount(const std::string& name) {
  size_t n = 0;
  for (const std::string& c : calls) n += c == name;
  return n;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = U+1F600. The extra step of i skips the low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and becomes U+FFFD.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 gives C3 A9: the top bits, 3, go into the lead byte and the low six, 0x29, into the
      // second.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Invalid bytes become U+FFFD, as a Windows program would see a file name
// that is not valid in the current code page.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0xFFFD;
    // Bytes to step over; stays 1 for a byte that cannot start a sequence, so the loop moves on
    // after every bad byte.
    size_t n = 1;
    if (b < 0x80) {
      // C0 and C1 could only start overlong forms, and F5 and above lie beyond U+10FFFF, so none
      // of them counts as a lead byte.
      c = b;
    } else if (b >= 0xC2 && b <= 0xF4) {
      size_t need = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      uint32_t v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
      size_t k = 1;
      // Stops at the first byte that is no continuation byte. That byte is not consumed and is
      // decoded afresh: E2 82 41 gives one U+FFFD and then the letter A.
      while (k < need && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) {
        v = v << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        ++k;
      }
      n = k;
      // Two-byte overlong forms need no test here, as the lead byte range has already shut them
      // out.
      bool overlong = (need == 3 && v < 0x800) || (need == 4 && v < 0x10000);
      if (k == need && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) c = v;
    }
    if (c >= 0x10000) {
      // The reverse of the pairing in Utf8: U+1F600 less 0x10000 is 0xF600, which splits into 0x3D
      // and 0x200, hence D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

}  // namespace sim

namespace {

// One value for the whole process, where Windows keeps one per thread. Most functions here set it
// only when they fail, so after a success it still holds an older error.
DWORD lastError;

// Fake handles for the heap, the modules and simulated processes; file
// handles carry the descriptor.
char heapObject;
// Only the address matters: LoadLibraryExW hands it out and GetProcAddress recognises it.
char ntdllObject;
char imageObject;
char wineExportObject;

LONG WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  // The caller must fill in the structure's size first; a null pointer or a size too small is
  // refused before any field is written.
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) return static_cast<LONG>(0xC000000D);
  info->dwMajorVersion = sim::windowsMajor;
  info->dwMinorVersion = sim::windowsMinor;
  info->dwBuildNumber = sim::windowsBuild;
  info->dwPlatformId = 2;
  info->szCSDVersion[0] = 0;
  return 0;
}

// A file handle is this base plus the descriptor, so descriptor 5 becomes 0x10005 and descriptor 0
// still gives a non-null handle.
const uintptr_t fileHandleBase = 0x10000;

// Mutex handles lie below the file handles; closing one keeps its object.
bool CloseMutexHandle(HANDLE handle);

// Windows share modes have no Linux counterpart across processes. Within
// this process they are honoured: an open that the share mode of an open
// handle to the same file forbids, or whose own share mode forbids an open
// handle's access, fails with ERROR_SHARING_VIOLATION.
struct OpenFile {
  int fd;
  dev_t device;
  ino_t inode;
  DWORD access;
  DWORD share;
};
// Filled by CreateFileW and emptied by CloseHandle. Both the handle lookup and the sharing rules
// rest on it, so a descriptor must be here exactly as long as it is open.
std::vector<OpenFile> openFiles;

int FileDescriptor(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v < fileHandleBase) return -1;
  // The handle is looked up rather than just computed back, so one that is closed or was never
  // given out yields -1.
  for (const OpenFile& f : openFiles) {
    if (static_cast<uintptr_t>(f.fd) + fileHandleBase == v) return f.fd;
  }
  return -1;
}

// The rule works both ways: the new access must be allowed by the held share mode, and the held
// access by the new one. If a handle is open for writing, a reader that offers only
// FILE_SHARE_READ is refused by the last test, even when the writer shares reading.
bool SharingAllows(const OpenFile& held, DWORD access, DWORD share) {
  if ((access & GENERIC_READ) && !(held.share & FILE_SHARE_READ)) return false;
  if ((access & GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE)) return false;
  if ((held.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
  if ((held.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  return true;
}

bool SharingConflict(const struct stat& st, DWORD access, DWORD share) {
  for (const OpenFile& f : openFiles) {
    // Device and inode identify the file, so two paths to the same file still conflict.
    if (f.device == st.st_dev && f.inode == st.st_ino && !SharingAllows(f, access, share)) return true;
  }
  return false;
}

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

struct BlockHeader {
  // HeapFree is given only the pointer, so the size it must take off bytesInUse is kept in front
  // of the block.
  size_t size;
  size_t pad;  // keeps the block 16-byte aligned, as HeapAlloc's are
};

}  // namespace

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
  sim::calls.push_back("HeapCreate");
  if (sim::Fails(sim::Fn::HeapCreate)) return nullptr;
  ++sim::heap.creates;
  return &heapObject;
}

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes) {
  ++sim::heap.allocCalls;
  // The upper limit also keeps the addition of the header size below from wrapping round. A call
  // with a foreign heap handle stops at the first test and does not use up a planned failure.
  if (heap != &heapObject || sim::Fails(sim::Fn::HeapAlloc) || bytes > (SIZE_T{1} << 40)) {
    ++sim::heap.failedAllocs;
    return nullptr;
  }
  BlockHeader* h = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + bytes));
  if (h == nullptr) {
    ++sim::heap.failedAllocs;
    return nullptr;
  }
  h->size = bytes;
  ++sim::heap.blocksInUse;
  sim::heap.bytesInUse += static_cast<int64_t>(bytes);
  if (sim::heap.bytesInUse > sim::heap.peakBytes) sim::heap.peakBytes = sim::heap.bytesInUse;
  // The caller gets the address just past the header; HeapFree steps back by one header to find
  // the start.
  return h + 1;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD, LPVOID block) {
  ++sim::heap.freeCalls;
  if (heap != &heapObject || block == nullptr) return FALSE;
  // Valid only for pointers that HeapAlloc returned; for others the header would be read from
  // unrelated memory.
  BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
  --sim::heap.blocksInUse;
  sim::heap.bytesInUse -= static_cast<int64_t>(h->size);
  free(h);
  return TRUE;
}

void WINAPI ExitProcess(UINT exitCode) {
  sim::calls.push_back("ExitProcess");
  if (sim::exitTrap.armed) {
    sim::exitTrap.code = exitCode;
    // Does not return. Control reappears at the setjmp that filled the trap, whose frame must
    // still be active.
    longjmp(sim::exitTrap.jump, 1);
  }
  // _exit skips the flushing that a normal exit does, so buffered output would be lost without
  // these two calls.
  fflush(stdout);
  fflush(stderr);
  _exit(static_cast<int>(exitCode));
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  sim::calls.push_back("SetUnhandledExceptionFilter");
  LPTOP_LEVEL_EXCEPTION_FILTER previous = sim::exceptionFilter;
  sim::exceptionFilter = filter;
  return previous;
}

// Points into sim::commandLine itself, so the result holds only until that string is changed.
LPWSTR WINAPI GetCommandLineW() { return sim::commandLine.data(); }

HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE, DWORD) {
  sim::calls.push_back("LoadLibraryExW");
  if (sim::Fails(sim::Fn::LoadLibraryExW)) return nullptr;
  // The comparison is exact, case included; other names fail to load.
  if (std::u16string(name) != u"ntdll.dll") return nullptr;
  return reinterpret_cast<HMODULE>(&ntdllObject);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  sim::calls.push_back("GetProcAddress");
  if (module == reinterpret_cast<HMODULE>(&ntdllObject) && sim::wineExport &&
      std::string(name) == "wine_get_version") {
    // The address of a data object, good for testing that the export exists but not for calling.
    return reinterpret_cast<FARPROC>(&wineExportObject);
  }
  if (module == reinterpret_cast<HMODULE>(&ntdllObject) && sim::rtlGetVersionExport &&
      std::string(name) == "RtlGetVersion") {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RtlGetVersion));
  }
  return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE) {
  sim::calls.push_back("FreeLibrary");
  return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
  return name == nullptr ? reinterpret_cast<HMODULE>(&imageObject) : nullptr;
}

DWORD WINAPI GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  sim::calls.push_back("GetModuleFileNameW");
  if (sim::Fails(sim::Fn::GetModuleFileNameW) || size == 0) return 0;
  // Windows truncates to the buffer, terminator included, and then returns
  // the buffer's size rather than the length it copied.
  bool truncated = sim::moduleFileName.size() >= size;
  // A name of 10 units and a size of 8 copy 7 units and a terminator and return 8. A name of
  // exactly 8 units is truncated too, as the terminator needs a place.
  size_t n = truncated ? size - 1 : sim::moduleFileName.size();
  memcpy(buffer, sim::moduleFileName.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return truncated ? size : static_cast<DWORD>(n);
}

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                          HANDLE) {
  sim::calls.push_back("CreateFileW");
  if (sim::Fails(sim::Fn::CreateFileW)) {
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // The console's name is taken out before the path is looked up, as no file of that name is
  // meant.
  if (std::u16string_view(name) == u"CONOUT$") return sim::OpenConsoleOutput();
  std::string path = sim::Utf8(name);
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  // Windows refuses to open a directory as a file.
  if (exists && S_ISDIR(st.st_mode)) {
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // The read-only attribute, which the owner's write permission stands for.
  if (exists && (access & GENERIC_WRITE) && !(st.st_mode & S_IWUSR)) {
    lastError = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
  }
  // Must come before open: with O_TRUNC the file would already be emptied by the time the conflict
  // was found.
  if (exists && SharingConflict(st, access, share)) {
    lastError = ERROR_SHARING_VIOLATION;
    return INVALID_HANDLE_VALUE;
  }
  // Access with neither read nor write, as for asking after attributes, still needs a descriptor
  // and opens read-only.
  int flags = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the open fail if the file exists. The default case below adds no flag, so a
      // missing file is then an error.
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      flags |= O_TRUNC;
      break;
    default:
      break;
  }
  // Opening a pipe does not wait for its other end, as on Windows; its
  // reads wait as they would there.
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    lastError = ErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking mode was wanted for the opening alone; left on, an empty pipe would make reads
  // fail instead of wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The earlier stat found nothing if this open created the file, so the identity for openFiles is
  // taken from the descriptor.
  fstat(fd, &st);
  openFiles.push_back({fd, st.st_dev, st.st_ino, access, share});
  return reinterpret_cast<HANDLE>(fileHandleBase + static_cast<uintptr_t>(fd));
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
  // The call's number since readRequests was last cleared. Calls that fail below count too, so the
  // entries of readCaps must allow for them.
  size_t index = sim::readRequests.size();
  sim::readRequests.push_back(toRead);
  if (read != nullptr) *read = 0;
  int fd = FileDescriptor(file);
  // A bad handle is turned down before Fails is asked, so it does not advance the failure count.
  if (fd < 0 || sim::Fails(sim::Fn::ReadFile)) return FALSE;
  size_t want = toRead;
  if (index < sim::readCaps.size() && sim::readCaps[index] >= 0 &&
      static_cast<size_t>(sim::readCaps[index]) < want) {
    // Imitates a short read: 100 bytes asked with a cap of 10 gives 10 bytes and TRUE, and the
    // next call goes on from there.
    want = static_cast<size_t>(sim::readCaps[index]);
  }
  size_t total = 0;
  // A pipe may hand over less than was asked, so reading goes on until the amount is complete or
  // the input ends. The end of the input is a success with a smaller count, possibly 0.
  while (total < want) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + total, want - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FALSE;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (read != nullptr) *read = static_cast<DWORD>(total);
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
  if (written != nullptr) *written = 0;
  int fd = FileDescriptor(file);
  if (fd < 0 || sim::Fails(sim::Fn::WriteFile)) return FALSE;
  // A slow disk (a network drive, a busy machine): the caller waits.
  sim::tickCount += sim::writeMilliseconds;
  size_t total = 0;
  while (total < toWrite) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + total, toWrite - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  // One entry per call that got this far, holding just the bytes the descriptor accepted, even
  // when that is fewer than asked.
  sim::writes.emplace_back(static_cast<const char*>(buffer), total);
  if (written != nullptr) *written = static_cast<DWORD>(total);
  // A partial write returns FALSE, with the number of bytes that did go out in *written.
  return total == toWrite;
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  int fd = FileDescriptor(file);
  struct stat st;
  if (fd < 0 || sim::Fails(sim::Fn::GetFileSizeEx) || fstat(fd, &st) != 0) return FALSE;
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileType(HANDLE file) {
  int fd = FileDescriptor(file);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    lastError = ERROR_INVALID_HANDLE;
    return FILE_TYPE_UNKNOWN;
  }
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  // Whatever is neither a file, a pipe nor a socket lands here, such as a terminal or /dev/null.
  return FILE_TYPE_CHAR;
}

BOOL WINAPI CloseHandle(HANDLE object) {
  sim::CountApiCall(sim::Api::CloseHandle);
  sim::calls.push_back("CloseHandle");
  // Security and console handles have their own tables and are offered the handle first; file
  // handles come next and mutexes last.
  if (sim::CloseSecurityHandle(object) || sim::CloseConsoleHandle(object)) return TRUE;
  int fd = FileDescriptor(object);
  if (fd < 0) return object == sim::processHandle || object == sim::threadHandle || CloseMutexHandle(object);
  // Linux reuses descriptor numbers, so an entry left behind would apply its old share mode to a
  // file no longer open and match a later handle.
  for (size_t i = 0; i < openFiles.size(); ++i) {
    if (openFiles[i].fd == fd) {
      openFiles.erase(openFiles.begin() + static_cast<long>(i));
      break;
    }
  }
  close(fd);
  return TRUE;
}

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  sim::calls.push_back("GetEnvironmentVariableW");
  const char* value = getenv(sim::Utf8(name).c_str());
  if (value == nullptr || sim::Fails(sim::Fn::GetEnvironmentVariableW)) {
    lastError = ERROR_ENVVAR_NOT_FOUND;
    return 0;
  }
  std::u16string v = sim::Utf16(value);
  // Too small a buffer returns the size needed, terminator included; success returns the length
  // without it. For a value of 3 units, size 3 returns 4 and copies nothing, while size 4 copies
  // and returns 3.
  if (buffer == nullptr || size <= v.size()) return static_cast<DWORD>(v.size() + 1);
  memcpy(buffer, v.data(), v.size() * sizeof(WCHAR));
  buffer[v.size()] = 0;
  return static_cast<DWORD>(v.size());
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

HANDLE sim::PrivateHeapHandle() { return &heapObject; }

// ---- Start-up checks: file identity, truncation, the instance mutex ----

namespace sim {
std::u16string otherInstanceMutex;
// Measured on the waitedMilliseconds clock; a negative value means the other process does not end.
long long otherInstanceEndsAfter = -1;
bool otherInstanceDeniesAccess;
std::vector<MutexCall> mutexCalls;
std::vector<WaitCall> waitCalls;
// A simulated clock that WaitForSingleObject moves forward; no real time passes in a wait.
uint64_t waitedMilliseconds;
}  // namespace sim

namespace {

// A named mutex of the session as this process sees it. Windows gives every
// CreateMutexW a handle of its own to the one object of that name.
struct MutexObject {
  std::u16string name;
  uint32_t ownedHere;  // this thread's recursion count; 0 when it does not own it
  bool ownedByOther;   // the other process of the test owns it
};
std::vector<MutexObject> mutexObjects;
std::vector<size_t> mutexHandles;  // handle number to object
const uintptr_t mutexHandleBase = 0x8000;

// The pointer leads into mutexObjects and is good only until CreateMutexW adds another object.
MutexObject* MutexOf(HANDLE handle) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  if (v < mutexHandleBase || v >= mutexHandleBase + mutexHandles.size()) return nullptr;
  size_t object = mutexHandles[v - mutexHandleBase];
  // A closed handle's slot holds SIZE_MAX, which fails this test, so using the handle again gives
  // null.
  return object < mutexObjects.size() ? &mutexObjects[object] : nullptr;
}

bool CloseMutexHandle(HANDLE handle) {
  MutexObject* object = MutexOf(handle);
  if (object == nullptr) return false;
  // The slot is marked, not erased: the handle numbers are positions, and removing one would shift
  // all later handles to other objects.
  mutexHandles[reinterpret_cast<uintptr_t>(handle) - mutexHandleBase] = SIZE_MAX;
  return true;
}

// Windows counts file times in 100 ns steps since 1601.
FILETIME FileTimeOf(const struct timespec& t) {
  // Adds the seconds from 1601 to 1970 before scaling, so the Unix time 0 becomes
  // 116444736000000000 ticks, split below into two 32-bit halves.
  uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + 11644473600u) * 10000000u + static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

bool sim::OwnsMutex(const std::u16string& name) {
  for (const MutexObject& m : mutexObjects) {
    if (m.name == name) return m.ownedHere > 0;
  }
  return false;
}

// The device and inode stand for the volume serial number and file index:
// both name the same file whatever path led to it.
BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  sim::calls.push_back("GetFileInformationByHandle");
  int fd = FileDescriptor(file);
  struct stat st;
  if (fd < 0 || sim::Fails(sim::StartupFn::GetFileInformationByHandle) || fstat(fd, &st) != 0) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t index = static_cast<uint64_t>(st.st_ino);
  information->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  // struct stat has no creation time, so the time of the last status change stands in for it.
  information->ftCreationTime = FileTimeOf(st.st_ctim);
  information->ftLastAccessTime = FileTimeOf(st.st_atim);
  information->ftLastWriteTime = FileTimeOf(st.st_mtim);
  information->dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(size);
  information->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod) {
  sim::calls.push_back("SetFilePointerEx");
  int fd = FileDescriptor(file);
  // Anything other than FILE_BEGIN and FILE_CURRENT counts from the end.
  int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  if (fd < 0 || sim::Fails(sim::StartupFn::SetFilePointerEx)) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  off_t at = lseek(fd, static_cast<off_t>(distance.QuadPart), whence);
  if (at < 0) {
    lastError = ErrorFromErrno(errno);
    return FALSE;
  }
  if (newPosition != nullptr) newPosition->QuadPart = at;
  return TRUE;
}

// The file ends at the current position.
BOOL WINAPI SetEndOfFile(HANDLE file) {
  sim::calls.push_back("SetEndOfFile");
  int fd = FileDescriptor(file);
  if (fd < 0 || sim::Fails(sim::StartupFn::SetEndOfFile)) {
    lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  // Moving by 0 just reads the position, normally set by SetFilePointerEx beforehand. If it lies
  // past the end, ftruncate extends the file with zero bytes.
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0 || ftruncate(fd, at) != 0) {
    lastError = ErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// Opens the session's mutex of that name, or creates it. Windows reports
// ERROR_ALREADY_EXISTS for one that existed (and then ignores initialOwner),
// 0 otherwise.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  sim::calls.push_back("CreateMutexW");
  std::u16string key = name != nullptr ? name : u"";
  bool other = !key.empty() && key == sim::otherInstanceMutex;
  HANDLE handle = nullptr;
  if (sim::Fails(sim::StartupFn::CreateMutexW)) {
    lastError = ERROR_INVALID_HANDLE;
  } else if (other && sim::otherInstanceDeniesAccess) {
    lastError = ERROR_ACCESS_DENIED;
  } else {
    // An index equal to the size means not found. Unnamed mutexes are skipped in the search, so
    // each of them gets an object of its own.
    size_t object = mutexObjects.size();
    for (size_t i = 0; i < mutexObjects.size(); ++i) {
      if (!key.empty() && mutexObjects[i].name == key) object = i;
    }
    // Worked out before the object is added, since afterwards the size test would hold for a new
    // one too. The other process's mutex counts as existing even on this process's first call.
    bool exists = object < mutexObjects.size() || other;
    if (object == mutexObjects.size()) mutexObjects.push_back({key, 0, other});
    if (!exists && initialOwner) mutexObjects[object].ownedHere = 1;
    // Each successful call gets a new number, also for an object already known: the first handle
    // is 0x8000, the second 0x8001.
    mutexHandles.push_back(object);
    handle = reinterpret_cast<HANDLE>(mutexHandleBase + mutexHandles.size() - 1);
    lastError = exists ? ERROR_ALREADY_EXISTS : 0;
  }
  // Failed calls are recorded too, with a null handle.
  sim::mutexCalls.push_back({key, initialOwner, handle});
  return handle;
}

// Mutexes only. The owner may take its mutex again; the other process's
// mutex comes free when that process ends within the wait, abandoned.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  sim::calls.push_back("WaitForSingleObject");
  MutexObject* object = MutexOf(handle);
  DWORD result = WAIT_FAILED;
  if (object == nullptr || sim::Fails(sim::StartupFn::WaitForSingleObject)) {
    lastError = ERROR_INVALID_HANDLE;
  } else if (!object->ownedByOther) {
    // Covers both a free mutex and one this thread already owns; the count grows by one with each
    // wait.
    ++object->ownedHere;
    result = WAIT_OBJECT_0;
  } else {
    long long ends = sim::otherInstanceEndsAfter;
    // Say 1000 ms have been waited and the call allows 500, so the deadline is 1500. An end at
    // 1200 sets the clock to 1200 and returns WAIT_ABANDONED; an end at 1600 sets it to 1500 and
    // returns WAIT_TIMEOUT.
    uint64_t deadline = sim::waitedMilliseconds + milliseconds;
    if (ends >= 0 && static_cast<uint64_t>(ends) <= deadline) {
      // If the other process ended before this wait began, the clock stays put, as it must not run
      // backwards.
      if (static_cast<uint64_t>(ends) > sim::waitedMilliseconds) sim::waitedMilliseconds = static_cast<uint64_t>(ends);
      object->ownedByOther = false;
      object->ownedHere = 1;
      result = WAIT_ABANDONED;
    } else {
      sim::waitedMilliseconds = deadline;
      result = WAIT_TIMEOUT;
    }
  }
  sim::waitCalls.push_back({handle, milliseconds, result});
  return result;
}

void sim::ResetStartupChecks() {
  for (Fault& f : startupFaults) f = Fault{0, 0, false};
  otherInstanceMutex.clear();
  otherInstanceEndsAfter = -1;
  otherInstanceDeniesAccess = false;
  mutexCalls.clear();
  waitCalls.clear();
  waitedMilliseconds = 0;
  // Both tables go together, since mutexHandles holds positions in mutexObjects. Handle numbers
  // start again at 0x8000, so handles from before the reset must not be kept.
  mutexObjects.clear();
  mutexHandles.clear();
}
