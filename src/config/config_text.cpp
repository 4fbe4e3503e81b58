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

bool ReadOpenFile(HANDLE file, ConfigText& text) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) return false;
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

}  // namespace

bool IdentifyFile(const WCHAR* name, FileIdentity& identity) {
  // No access asked for: only the file's attributes, which any holder of
  // the file lets others read.
  HANDLE file = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(file, &information) != 0;
  CloseHandle(file);
  if (known) identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return known;
}

bool SameFile(const FileIdentity& one, const FileIdentity& other) {
  return one.volume == other.volume && one.indexHigh == other.indexHigh && one.indexLow == other.indexLow;
}

namespace {

bool IsFile(const WCHAR* name, const FileIdentity& identity) {
  FileIdentity other;
  return name != nullptr && IdentifyFile(name, other) && SameFile(other, identity);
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

}  // namespace

bool ReadConfigFile(const WCHAR* name, ConfigText& text) {
  LogLine(LogLevel::Info, "Trying to load: ", LogWideText{name});
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool read = ReadOpenFile(file, text);
  CloseHandle(file);
  if (read) {
    text.name = name;
    text.fromVariable = false;
  }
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
  if (!IdentifyFile(name, identity)) return false;
  WCHAR* named = EnvironmentFileName();
  bool candidate = IsFile(named, identity) || IsFile(defaultNames[0], identity) || IsFile(defaultNames[1], identity);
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
