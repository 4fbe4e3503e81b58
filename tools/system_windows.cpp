// velm-import on Windows: UTF-16 file names and environment, files through
// the Win32 file calls, and a console that is written in UTF-16 so that
// names outside the console's code page come out as they are.
#include <windows.h>

#include <cstdint>

#include "compose_import.h"
#include "system.h"

namespace {

// The en_US Compose file that %L names, beside the program in the zip and
// the installed folder alike (scripts/package puts it there).
const char* const kBundledComposeName = "x11-en_US.Compose";

std::wstring Wide(const std::string& text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), length, nullptr, nullptr);
  return text;
}

// The folder of velm-import.exe, without a trailing backslash. The buffer
// grows until the whole path fits, as long paths can be.
std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring Environment(const wchar_t* name) {
  DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return std::wstring();
  std::wstring value(length, L'\0');
  length = GetEnvironmentVariableW(name, value.data(), length);
  value.resize(length);
  return value;
}

// A console shows UTF-16; a file or pipe gets the UTF-8 bytes unchanged.
bool WriteHandle(DWORD which, const std::string& bytes) {
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = Wide(bytes);
    return WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr) && written == wide.size();
  }
  return WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

}  // namespace

std::string Utf8FromWide(const wchar_t* text) { return Utf8(text); }

void SetSystemPaths(ImportOptions& options) {
  std::string folder = Utf8(ProgramFolder());
  options.localeFile = folder + "\\" + kBundledComposeName;
  options.systemDir = folder;
  options.homeDir = Utf8(Environment(L"USERPROFILE"));
}

ReadStatus ReadRegularFile(const std::string& path, size_t limit, std::string& bytes, std::string& identity) {
  // Backup semantics let a folder be opened too, so that it is refused as
  // no regular file, as on Linux, rather than as a file that cannot be
  // opened. A device (NUL, CON, a pipe) is no disk file.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadStatus::CannotOpen;
  BY_HANDLE_FILE_INFORMATION info{};
  ReadStatus status = ReadStatus::Read;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    status = ReadStatus::NotRegular;
  } else if (!GetFileInformationByHandle(file, &info)) {
    status = ReadStatus::ReadError;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status = ReadStatus::NotRegular;
  } else if ((uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow) > limit) {
    status = ReadStatus::TooLarge;
  } else {
    identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
               std::to_string(info.nFileIndexLow);
    // The file may grow while it is read: no more than the limit is taken.
    char chunk[65536];
    DWORD got = 0;
    while (true) {
      if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) status = ReadStatus::ReadError;
      if (status != ReadStatus::Read || got == 0) break;
      bytes.append(chunk, got);
      if (bytes.size() > limit) {
        status = ReadStatus::TooLarge;
        break;
      }
    }
  }
  CloseHandle(file);
  return status;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  return CloseHandle(file) && ok;
}

bool WriteStandardOutput(const std::string& bytes) { return WriteHandle(STD_OUTPUT_HANDLE, bytes); }

void WriteStandardError(const std::string& text) { WriteHandle(STD_ERROR_HANDLE, text); }
