#include "log.h"

#include <string.h>

Logger logger;

namespace {

struct LevelTag {
  const char* text;
  uint64_t length;
};

// Every line of a log begins with one of these, in the order of the bits.
constexpr LevelTag levelTags[] = {{"[HOOK] ", 7}, {"[INFO] ", 7}, {"[WARN] ", 7}, {"[ERROR] ", 8}};

bool BeginsLikeALog(const char* head, DWORD length) {
  for (const LevelTag& tag : levelTags) {
    if (length >= tag.length && memcmp(head, tag.text, tag.length) == 0) return true;
  }
  return false;
}

// The log's name is whatever the last argument says, and that can be any
// file of the user's: one dropped onto the program, a configuration typed
// in the wrong place. A file that holds something is taken only when it
// begins with a level tag, as every log of ours does and a file of the
// user's all but never does, and is then written over from its start
// through the handle that was checked. A file that reads as empty has
// nothing to lose and nothing to cut (a device such as NUL reads so, and
// cannot be cut).
bool TakeOver(HANDLE file) {
  char head[8];
  DWORD read = 0;
  if (!ReadFile(file, head, sizeof head, &read, nullptr)) return false;
  if (read == 0) return true;
  if (!BeginsLikeALog(head, read)) return false;
  LARGE_INTEGER start;
  start.QuadPart = 0;
  logger.cutPending = SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  return logger.cutPending;
}

}  // namespace

bool LogOpen(const WCHAR* path, int32_t mask) {
  logger.levelMask = mask;
  // Opened without truncating, so that what is there can be looked at first.
  // Shared for reading and deletion but not writing: a second instance
  // cannot take over a log this one still holds.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!TakeOver(file)) {
    CloseHandle(file);
    return false;
  }
  logger.file = file;
  return true;
}

bool LogEnabled(LogLevel level) {
  int32_t bit = static_cast<int32_t>(level);
  return logger.file != nullptr && (logger.levelMask & bit) == bit;
}

namespace {

// The old log is cut where the first write of this one ends, not emptied
// when it is opened: emptying a file that holds something costs ext4 a third
// of a millisecond, more than the rest of a configuration check's start-up,
// while cutting after the write costs nothing when the new log is at least
// as long as the old, as a check run again mostly is. A cut that fails is
// tried again at the next write.
void WriteBuffer() {
  logger.flushAsked = false;
  if (logger.file == nullptr) return;
  if (logger.fill != 0) {
    DWORD count = static_cast<DWORD>(logger.fill);
    logger.fill = 0;
    DWORD written;
    WriteFile(logger.file, logger.buffer, count, &written, nullptr);
  }
  if (logger.cutPending) logger.cutPending = !SetEndOfFile(logger.file);
}

void AskForFlush() {
  if (logger.flushAsked || logger.flushWindow == nullptr) return;
  logger.flushAsked = true;
  PostMessageW(logger.flushWindow, logger.flushMessage, 0, 0);
}

// Inside the hook: into the buffer or, when the line no longer fits, nowhere.
void HeldWrite(const void* bytes, uint64_t length) {
  if (logger.lineDropped) return;
  if (logBufferSize - logger.fill < length) {
    logger.lineDropped = true;
    AskForFlush();
    return;
  }
  if (length == 0) return;
  memcpy(logger.buffer + logger.fill, bytes, length);
  logger.fill += length;
  if (logger.fill >= logFlushAskedAt) AskForFlush();
}

}  // namespace

// The dropped lines are counted where they were lost: right after the
// bytes that filled the buffer.
void LogFlush() {
  WriteBuffer();
  if (logger.droppedLines == 0) return;
  uint64_t dropped = logger.droppedLines;
  logger.droppedLines = 0;
  LogLine(LogLevel::Warn, "Log lines dropped while the keyboard hook ran with the buffer full: ",
          LogUnsigned{dropped});
  WriteBuffer();
}

bool HoldLogWrites(bool hold) {
  bool before = logger.holdWrites;
  logger.holdWrites = hold;
  return before;
}

void LogAskFlushesOf(HWND window, UINT message) {
  logger.flushWindow = window;
  logger.flushMessage = message;
}

void EndLogLine() {
  LogWrite("\n", 1);
  if (!logger.lineDropped) return;
  logger.lineDropped = false;
  logger.fill = logger.lineStart;
  ++logger.droppedLines;
}

void LogWrite(const void* bytes, uint64_t length) {
  if (logger.holdWrites) {
    HeldWrite(bytes, length);
    return;
  }
  if (logBufferSize - logger.fill < length) {
    LogFlush();
    if (logBufferSize - logger.fill < length) {
      // Too large for the buffer: straight to the file, after what was
      // pending, so the file keeps the order of the lines.
      DWORD written;
      WriteFile(logger.file, bytes, static_cast<DWORD>(length), &written, nullptr);
      return;
    }
  }
  if (length == 0) return;
  memcpy(logger.buffer + logger.fill, bytes, length);
  logger.fill += length;
}

void LogClose() {
  if (logger.file == nullptr) return;
  LogFlush();
  CloseHandle(logger.file);
  logger.file = nullptr;
}

void WriteLogTag(LogLevel level) {
  logger.lineStart = logger.fill;
  switch (level) {
    case LogLevel::Hook:
      LogWrite(levelTags[0].text, levelTags[0].length);
      break;
    case LogLevel::Info:
      LogWrite(levelTags[1].text, levelTags[1].length);
      break;
    case LogLevel::Warn:
      LogWrite(levelTags[2].text, levelTags[2].length);
      break;
    case LogLevel::Error:
      LogWrite(levelTags[3].text, levelTags[3].length);
      break;
  }
}

void WriteLogPart(LogText part) {
  uint64_t length = 0;
  while (part.text[length] != 0) ++length;
  LogWrite(part.text, length);
}

void WriteLogPart(LogUnsigned part) {
  char digits[20];
  size_t start = sizeof digits;
  uint64_t v = part.value;
  do {
    digits[--start] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  LogWrite(digits + start, sizeof digits - start);
}

void WriteLogPart(LogSigned part) {
  char digits[11];
  size_t start = sizeof digits;
  // The magnitude as unsigned, so that the most negative value is exact.
  uint32_t v = part.value < 0 ? 0u - static_cast<uint32_t>(part.value) : static_cast<uint32_t>(part.value);
  do {
    digits[--start] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (part.value < 0) digits[--start] = '-';
  LogWrite(digits + start, sizeof digits - start);
}

// A unit or a surrogate pair at a time; broken surrogates become U+FFFD.
void WriteLogPart(LogWideText part) {
  static const unsigned char replacement[3] = {0xEF, 0xBF, 0xBD};
  const WCHAR* p = part.text;
  while (*p != 0) {
    uint32_t u = *p++;
    unsigned char bytes[4];
    if (u < 0xD800 || u > 0xDFFF) {
      if (u <= 0x7F) {
        bytes[0] = static_cast<unsigned char>(u);
        LogWrite(bytes, 1);
      } else if (u <= 0x7FF) {
        bytes[0] = static_cast<unsigned char>(0xC0 | u >> 6);
        bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        LogWrite(bytes, 2);
      } else {
        bytes[0] = static_cast<unsigned char>(0xE0 | u >> 12);
        bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        LogWrite(bytes, 3);
      }
    } else if (u >= 0xDC00) {
      LogWrite(replacement, 3);
    } else {
      // A high surrogate consumes the next unit whatever it is, except the
      // terminating NUL, which ends the walk.
      uint32_t v = *p;
      if (v == 0) {
        LogWrite(replacement, 3);
        break;
      }
      ++p;
      if (v < 0xDC00 || v > 0xDFFF) {
        LogWrite(replacement, 3);
        continue;
      }
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10 | (v - 0xDC00));
      bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18 & 7));
      bytes[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      LogWrite(bytes, 4);
    }
  }
}

void LogResult(int32_t value) { LogLine(LogLevel::Info, "…result: ", LogSigned{value}); }
