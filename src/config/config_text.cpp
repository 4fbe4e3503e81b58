#include "config_text.h"

#include "../app/exit.h"
#include "../app/memory.h"
#include "../log/log.h"

namespace {

// The most one ReadFile call is asked for.
constexpr uint64_t readChunk = 16777216;

// Reads exactly size bytes into buffer, front to back. A call that delivers
// less than it asked for (a failed call delivers nothing) ends the reading;
// an empty file still takes one call asking for nothing.
uint64_t ReadWhole(HANDLE file, uint8_t* buffer, uint64_t size) {
  uint64_t total = 0;
  for (;;) {
    uint64_t missing = size - total;
    DWORD asked = static_cast<DWORD>(missing < readChunk ? missing : readChunk);
    DWORD delivered = 0;
    if (!ReadFile(file, buffer + total, asked, &delivered, nullptr)) delivered = 0;
    total += delivered;
    if (delivered != asked || total == size) return total;
  }
}

// The buffer for a file of this size and its terminating NUL. A size the
// address space cannot hold is an allocation that cannot be satisfied, not a
// size to wrap around.
uint8_t* AllocateText(uint64_t size) {
  if (size >= static_cast<uint64_t>(SIZE_MAX)) OutOfMemory();
  return static_cast<uint8_t*>(Allocate(static_cast<size_t>(size) + 1));
}

bool ReadOpenFile(HANDLE file, ConfigText& text, uint64_t most) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > most) return false;
  uint64_t length = static_cast<uint64_t>(size.QuadPart);
  uint8_t* buffer = AllocateText(length);
  if (ReadWhole(file, buffer, length) != length) {
    Release(buffer);
    return false;
  }
  buffer[length] = 0;
  Release(text.data);
  text.data = buffer;
  text.length = length;
  return true;
}

// The default candidates, after the one "VELMRC" names, relative to the
// current directory.
const WCHAR* const defaultNames[] = {WIDE("velmrc"), WIDE("velmrc.txt")};

// What asking a file's identity found.
enum class Identification { Known, Missing, Unknown };

Identification Identify(const WCHAR* name, FileIdentity& identity) {
  // No access asked for: only the file's attributes, which any holder of
  // the file lets others read.
  HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Identification::Missing;
    // A folder is refused as a file, and is no file at all.
    DWORD attributes = GetFileAttributesW(name);
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return folder ? Identification::Missing : Identification::Unknown;
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (!known) return Identification::Unknown;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return Identification::Known;
}

}  // namespace

bool IdentifyFile(const WCHAR* name, FileIdentity& identity) {
  return Identify(name, identity) == Identification::Known;
}

bool SameFile(const FileIdentity& one, const FileIdentity& other) {
  return one.volume == other.volume && one.indexHigh == other.indexHigh && one.indexLow == other.indexLow;
}

namespace {

// Whether the candidate `name` is the file of `identity`: a missing
// candidate is not, one that cannot be asked may be.
bool MayBeFile(const WCHAR* name, const FileIdentity& identity) {
  FileIdentity other;
  if (name == nullptr) return false;
  Identification found = Identify(name, other);
  return found == Identification::Unknown || (found == Identification::Known && SameFile(other, identity));
}

// The value of "VELMRC" in a buffer of its own, or null when it is not set,
// empty or cannot be read.
WCHAR* EnvironmentFileName() {
  DWORD size = GetEnvironmentVariableW(WIDE("VELMRC"), nullptr, 0);
  if (size == 0) return nullptr;
  WCHAR* name = AllocateUnits(size);
  memset(name, 0, static_cast<size_t>(size) * sizeof(WCHAR));
  if (GetEnvironmentVariableW(WIDE("VELMRC"), name, size) == 0) {
    Release(name);
    return nullptr;
  }
  return name;
}

// The same for the log guard, which must tell a variable that is not set
// or empty (null, true) from one it could not read (false).
bool ReadEnvironmentFileName(WCHAR*& name) {
  name = nullptr;
  DWORD size = GetEnvironmentVariableW(WIDE("VELMRC"), nullptr, 0);
  if (size == 0) return GetLastError() == ERROR_ENVVAR_NOT_FOUND;
  WCHAR* value = AllocateUnits(size);
  memset(value, 0, static_cast<size_t>(size) * sizeof(WCHAR));
  // An empty value is read as nothing, and leaves the error as it was.
  constexpr DWORD noError = 0;
  SetLastError(noError);
  DWORD length = GetEnvironmentVariableW(WIDE("VELMRC"), value, size);
  bool empty = length == 0 && GetLastError() == noError;
  // Nothing read, or a value grown since its size was asked: not the value.
  if (empty || length == 0 || length >= size) {
    Release(value);
    return empty;
  }
  name = value;
  return true;
}

}  // namespace

bool ReadConfigFile(const WCHAR* name, ConfigText& text) {
  LogLine(LogLevel::Info, "Trying to load: ", LogWideText{name});
  bool read = ReadDiskFile(name, text, UINT64_MAX);
  if (read) {
    text.name = name;
    text.fromVariable = false;
  }
  return read;
}

bool ReadDiskFile(const WCHAR* name, ConfigText& text, uint64_t most) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a file on a disk has a size to read: a pipe or a device could keep
  // the reading waiting for ever, or deliver without end.
  bool read = GetFileType(file) == FILE_TYPE_DISK && ReadOpenFile(file, text, most);
  CloseHandle(file);
  return read;
}

bool FindConfigText(ConfigText& text, ConfigFiles* files) {
  WCHAR* named = EnvironmentFileName();
  const WCHAR* read = nullptr;
  if (named != nullptr && ReadConfigFile(named, text)) {
    read = named;
  } else if (ReadConfigFile(defaultNames[0], text)) {
    read = defaultNames[0];
  } else if (ReadConfigFile(defaultNames[1], text)) {
    read = defaultNames[1];
  }
  if (read != nullptr && files != nullptr) AddConfigFile(*files, read);
  // The name "VELMRC" gave goes with its buffer; an including file asks
  // for it again.
  bool fromVariable = read != nullptr && read == named;
  Release(named);
  if (fromVariable) {
    text.name = nullptr;
    text.fromVariable = true;
  }
  return read != nullptr;
}

bool LoadConfigText(ConfigText& text) {
  bool loaded = FindConfigText(text, nullptr);
  if (!loaded) ShowErrorBox(WIDE("Cannot read the configuration file."));
  return loaded;
}

bool IsConfigFile(const WCHAR* name) {
  FileIdentity identity;
  Identification found = Identify(name, identity);
  if (found == Identification::Missing) return false;
  if (found == Identification::Unknown) return true;
  WCHAR* named = nullptr;
  if (!ReadEnvironmentFileName(named)) return true;
  bool candidate =
      MayBeFile(named, identity) || MayBeFile(defaultNames[0], identity) || MayBeFile(defaultNames[1], identity);
  Release(named);
  return candidate;
}

WCHAR* ConfigVariableValue() { return EnvironmentFileName(); }

const uint8_t* ConfigTextStart(const ConfigText& text) {
  const uint8_t* data = text.data;
  // One byte after another: a shorter text stops at its NUL.
  if (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return data + 3;
  return data;
}

const uint8_t* ConfigTextEnd(const ConfigText& text) { return text.data + text.length; }

void ReleaseConfigText(ConfigText& text) {
  Release(text.data);
  text.data = nullptr;
  text.length = 0;
  text.name = nullptr;
  text.fromVariable = false;
}
