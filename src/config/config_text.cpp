#include "config_text.h"

#include "../app/exit.h"
#include "../app/memory.h"
#include "../log/log.h"

namespace {

// Room for the longest path Windows knows, its NUL included.
constexpr DWORD longestPath = 32768;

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

namespace {

// What the user is told about a file that cannot be opened.
FileFailure OpenFailure(const WCHAR* name) {
  DWORD error = GetLastError();
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
      return {FileProblem::Missing, error};
    case ERROR_ACCESS_DENIED: {
      // Windows refuses a folder as a file with the same error.
      DWORD attributes = GetFileAttributesW(name);
      bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      return {folder ? FileProblem::Folder : FileProblem::Denied, error};
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return {FileProblem::InUse, error};
    default:
      return {FileProblem::Other, error};
  }
}

void AppendFailure(UnitList& message, const WCHAR* name, const FileFailure& failure) {
  static const WCHAR* const reasons[] = {
      WIDE(": not found\n"),
      WIDE(": a folder, not a file\n"),
      WIDE(": access denied\n"),
      WIDE(": being used by another program\n"),
      WIDE(": not a file on a disk\n"),
      WIDE(": could not be read to its end\n"),
      WIDE(": cannot be opened, error "),
  };
  AppendText(message, name);
  AppendText(message, reasons[static_cast<int>(failure.problem)]);
  if (failure.problem != FileProblem::Other) return;
  AppendDecimal(message, failure.error);
  AppendUnit(message, WIDE('\n'));
}

// A lead byte's count of continuation bytes, or -1 for a byte no UTF-8
// character begins with.
int ContinuationCount(uint8_t lead) {
  if (lead < 0x80) return 0;
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// A text with one character UTF-8 can mean is UTF-8 with a mistake in it,
// which the parser reports by its line; one where no byte above 0x7F makes
// sense as UTF-8 was written in a code page.
bool InCodePage(const uint8_t* at, const uint8_t* end) {
  bool wrong = false;
  while (at < end) {
    int more = ContinuationCount(*at);
    if (more == 0) {
      ++at;
      continue;
    }
    int k = 1;
    while (more > 0 && k <= more && at + k < end && (at[k] & 0xC0) == 0x80) ++k;
    if (more > 0 && k == more + 1) return false;
    wrong = true;
    ++at;
  }
  return wrong;
}

}  // namespace

TextEncoding EncodingOf(const ConfigText& text) {
  const uint8_t* data = text.data;
  if (text.length >= 2) {
    if (data[0] == 0xFF && data[1] == 0xFE) return TextEncoding::Utf16LittleEndian;
    if (data[0] == 0xFE && data[1] == 0xFF) return TextEncoding::Utf16BigEndian;
    // A configuration's first character is never NUL; in UTF-16 one of the
    // two bytes of a character below 0x100 is.
    if (data[0] != 0 && data[1] == 0) return TextEncoding::Utf16LittleEndian;
    if (data[0] == 0 && data[1] != 0) return TextEncoding::Utf16BigEndian;
  }
  return InCodePage(ConfigTextStart(text), ConfigTextEnd(text)) ? TextEncoding::CodePage : TextEncoding::Utf8;
}

// One text for either form: the unquoted one begins after the quote.
const WCHAR* EncodingAdvice(TextEncoding encoding, bool quoted) {
  const WCHAR* advice = encoding == TextEncoding::CodePage ? WIDE("\" is not saved as UTF-8; save it as UTF-8.")
                                                           : WIDE("\" is saved as UTF-16; save it as UTF-8.");
  return quoted ? advice : advice + 1;
}

bool ReadConfigFile(const WCHAR* name, ConfigText& text, FileFailure* failure) {
  LogLine(LogLevel::Info, "Trying to load: ", LogWideText{name});
  bool read = ReadDiskFile(name, text, UINT64_MAX, failure);
  if (read) {
    Release(text.ownName);
    text.ownName = nullptr;
    text.name = name;
    text.fromVariable = false;
  }
  return read;
}

bool ReadDiskFile(const WCHAR* name, ConfigText& text, uint64_t most, FileFailure* failure) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (failure != nullptr) *failure = OpenFailure(name);
    return false;
  }
  // Only a file on a disk has a size to read: a pipe or a device could keep
  // the reading waiting for ever, or deliver without end.
  bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
  bool read = onDisk && ReadOpenFile(file, text, most);
  CloseHandle(file);
  if (!read && failure != nullptr) *failure = {onDisk ? FileProblem::Incomplete : FileProblem::NotOnDisk, 0};
  return read;
}

WCHAR* BesideProgram(const WCHAR* name) {
  WCHAR* program = AllocateUnits(longestPath);
  DWORD length = GetModuleFileNameW(nullptr, program, longestPath);
  // A truncated name names some other folder.
  if (length == 0 || length >= longestPath) {
    Release(program);
    return nullptr;
  }
  uint64_t folder = 0;
  for (uint64_t i = 0; i < length; ++i) {
    if (program[i] == WIDE('\\') || program[i] == WIDE('/')) folder = i + 1;
  }
  size_t nameLength = WideLength(name);
  WCHAR* joined = AllocateUnits(static_cast<int64_t>(folder + nameLength + 1));
  memcpy(joined, program, folder * sizeof(WCHAR));
  memcpy(joined + folder, name, (nameLength + 1) * sizeof(WCHAR));
  Release(program);
  return joined;
}

ConfigSearch SearchConfigText(ConfigText& text, ConfigFiles* files, UnitList* message) {
  // The current folder first, where a user who starts the program from a
  // command prompt keeps the file; then the program's own folder, which a
  // shortcut or the start menu leaves as it is not the current one.
  WCHAR* named = EnvironmentFileName();
  WCHAR* beside[2] = {nullptr, nullptr};
  UnitList tried = {};
  const WCHAR* read = nullptr;
  for (int i = 0; i < 5; ++i) {
    // The names beside the program are built only when they are needed.
    const WCHAR* name = i == 0 ? named : i < 3 ? defaultNames[i - 1] : (beside[i - 3] = BesideProgram(defaultNames[i - 3]));
    FileFailure failure = {};
    if (name == nullptr) continue;
    if (ReadConfigFile(name, text, &failure)) {
      read = name;
      break;
    }
    if (message != nullptr) AppendFailure(tried, name, failure);
  }
  ConfigSearch search = read == nullptr ? ConfigSearch::NoneRead : ConfigSearch::Found;
  TextEncoding encoding = read == nullptr ? TextEncoding::Utf8 : EncodingOf(text);
  // The file found is the user's, also in the wrong encoding: a file further
  // down would hide it, and the watch sees it saved again.
  if (encoding != TextEncoding::Utf8) search = ConfigSearch::NotUtf8;
  if (read != nullptr && files != nullptr) AddConfigFile(*files, read);
  if (message != nullptr && search == ConfigSearch::NoneRead) {
    AppendText(*message, WIDE("Cannot read the configuration file.\n\n"));
    AppendUnit(tried, 0);
    AppendText(*message, tried.start);
    AppendText(*message, WIDE("\nSave it as velmrc in the current folder or beside velm.exe, or name it in the "
                              "environment variable VELMRC."));
  } else if (message != nullptr && search == ConfigSearch::NotUtf8) {
    AppendText(*message, read);
    AppendText(*message, EncodingAdvice(encoding, false));
  }
  if (message != nullptr && search != ConfigSearch::Found) AppendUnit(*message, 0);
  ReleaseUnitList(tried);
  if (search == ConfigSearch::NotUtf8) ReleaseConfigText(text);
  for (WCHAR*& name : beside) {
    if (search == ConfigSearch::Found && read == name) {
      text.ownName = name;
      name = nullptr;
    }
    Release(name);
  }
  // The name "VELMRC" gave goes with its buffer; an including file asks
  // for it again.
  bool fromVariable = search == ConfigSearch::Found && read == named;
  Release(named);
  if (fromVariable) {
    text.name = nullptr;
    text.fromVariable = true;
  }
  return search;
}

bool FindConfigText(ConfigText& text, ConfigFiles* files) {
  return SearchConfigText(text, files, nullptr) == ConfigSearch::Found;
}

bool LoadConfigText(ConfigText& text) {
  UnitList message = {};
  bool loaded = SearchConfigText(text, nullptr, &message) == ConfigSearch::Found;
  if (!loaded) ShowErrorBox(message.start);
  ReleaseUnitList(message);
  return loaded;
}

bool IsConfigFile(const WCHAR* name) {
  FileIdentity identity;
  Identification found = Identify(name, identity);
  if (found == Identification::Missing) return false;
  if (found == Identification::Unknown) return true;
  WCHAR* named = nullptr;
  if (!ReadEnvironmentFileName(named)) return true;
  WCHAR* beside[2] = {BesideProgram(defaultNames[0]), BesideProgram(defaultNames[1])};
  bool candidate = MayBeFile(named, identity) || MayBeFile(defaultNames[0], identity) ||
                   MayBeFile(defaultNames[1], identity) || MayBeFile(beside[0], identity) ||
                   MayBeFile(beside[1], identity);
  Release(beside[0]);
  Release(beside[1]);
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

void ReleaseConfigBytes(ConfigText& text) {
  Release(text.data);
  text.data = nullptr;
  text.length = 0;
}

void ReleaseConfigText(ConfigText& text) {
  Release(text.data);
  Release(text.ownName);
  text.ownName = nullptr;
  text.data = nullptr;
  text.length = 0;
  text.name = nullptr;
  text.fromVariable = false;
}
