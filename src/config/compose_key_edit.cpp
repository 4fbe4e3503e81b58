/*
 * Turns a request for another compose key into a finished file on disk. WriteComposeKey stamps the
 * file, reads it, has EditComposeKey build the whole new text in memory and hands that to Replace,
 * which writes it out and swaps it in. EditComposeKey relies on FindLastComposeKey, which runs the
 * lexer over the text and reports byte offsets, so the edit is a splice of raw bytes. The stamp
 * taken at the start is compared again just before the swap.
 */
#include "compose_key_edit.h"

#include "../app/memory.h"
#include "../log/log.h"
#include "config_text.h"
#include "file_stamp.h"
#include "lexer.h"

namespace {

// The new file beside the old one: the same folder is the same volume, so
// it can replace the old one in one step.
const WCHAR* const newFileSuffix = WIDE(".velm-new");

// Upper-case hexadecimal digits without leading zeros, as the default
// configuration writes them; returns their count.
uint64_t HexDigits(uint32_t value, uint8_t* out) {
  // Eight digits hold any 32-bit value. The lowest digit comes out first, so 0x1B is stored as B,
  // 1 and then turned round; the loop runs once even for 0, which gives "0".
  uint8_t reversed[8];
  uint64_t count = 0;
  do {
    reversed[count++] = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (uint64_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  return count;
}

// One CR LF anywhere is enough, so a file with mixed line ends counts as CR LF.
bool HasCrLf(const uint8_t* data, uint64_t length) {
  for (uint64_t i = 0; i + 1 < length; ++i) {
    if (data[i] == '\r' && data[i + 1] == '\n') return true;
  }
  return false;
}

uint64_t AppendLineEnd(uint8_t* out, bool crlf) {
  if (!crlf) {
    out[0] = '\n';
    return 1;
  }
  out[0] = '\r';
  out[1] = '\n';
  return 2;
}

WCHAR* NewFileName(const WCHAR* name) {
  size_t length = WideLength(name);
  size_t suffix = WideLength(newFileSuffix);
  WCHAR* result = AllocateUnits(static_cast<int64_t>(length + suffix + 1));
  memcpy(result, name, length * sizeof(WCHAR));
  // One unit more than the suffix, to take its NUL along.
  memcpy(result + length, newFileSuffix, (suffix + 1) * sizeof(WCHAR));
  return result;
}

bool WriteAll(HANDLE file, const uint8_t* data, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    uint64_t left = length - done;
    DWORD asked = static_cast<DWORD>(left < 16777216 ? left : 16777216);
    DWORD written = 0;
    // A short write counts as a failure, so a full disk cannot pass a cut-off text on to the swap.
    if (!WriteFile(file, data + done, asked, &written, nullptr) || written != asked) return false;
    done += written;
  }
  return true;
}

bool WriteNewFile(const WCHAR* name, const EditedText& text) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = WriteAll(file, text.data, text.length);
  // The handle is closed even after a failed write: it shares nothing, so the file could be
  // neither moved nor deleted while it is open.
  return CloseHandle(file) != 0 && written;
}

// The edited text goes to the new file, which replaces the old one only
// if nobody wrote the old one since it was read.
KeyWriteResult Replace(const WCHAR* name, const FileStamp& read, const EditedText& text) {
  WCHAR* newName = NewFileName(name);
  KeyWriteResult result = KeyWriteResult::WriteFailed;
  if (WriteNewFile(newName, text)) {
    if (!SameStamp(StampOf(name), read)) {
      result = KeyWriteResult::Changed;
    } else if (MoveFileExW(newName, name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      result = KeyWriteResult::Written;
    }
  }
  // Also clears away a partly written file; after a successful move the name is gone already.
  if (result != KeyWriteResult::Written) DeleteFileW(newName);
  Release(newName);
  return result;
}

}  // namespace

KeyDeclaration FindLastComposeKey(const uint8_t* data, uint64_t length) {
  KeyDeclaration found = {};
  const uint8_t* start = data;
  if (length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) start = data + 3;
  Lexer lexer = StartLexer(start, data + length);
  Token token;
  bool declarationStart = true;
  bool afterColon = false;
  for (NextToken(lexer, token); token.kind != TokenKind::End; NextToken(lexer, token)) {
    if (afterColon && token.kind == TokenKind::Number) {
      // Assigning the whole record also resets includeFollows, so only an include after the last
      // declaration counts.
      found = {true, static_cast<uint64_t>(token.begin - data), static_cast<uint64_t>(token.end - data),
               HexValue(token.begin, token.end), false};
    } else if (declarationStart && token.kind == TokenKind::Include) {
      found.includeFollows = true;
    }
    // Must come before the next line, which overwrites declarationStart.
    afterColon = declarationStart && token.kind == TokenKind::Colon;
    declarationStart = token.kind == TokenKind::Semicolon;
  }
  return found;
}

EditedText EditComposeKey(const uint8_t* data, uint64_t length, uint32_t key, uint32_t runningKey) {
  // Room for eight digits, or for a line end, ":", eight digits, ";" and a line end.
  EditedText edited = {static_cast<uint8_t*>(Allocate(static_cast<size_t>(length) + 16)), 0};
  uint8_t* out = edited.data;
  KeyDeclaration declaration = FindLastComposeKey(data, length);
  bool keyFromInclude = declaration.includeFollows && runningKey != 0 && declaration.value != runningKey;
  if (declaration.found && !keyFromInclude) {
    memcpy(out, data, static_cast<size_t>(declaration.begin));
    // With ":1B;" and key 7, begin is 1 and end 3: one digit makes `at` 2, and the length becomes
    // 2 + 4 - 3 = 3, for ":7;".
    uint64_t at = declaration.begin + HexDigits(key, out + declaration.begin);
    memcpy(out + at, data + declaration.end, static_cast<size_t>(length - declaration.end));
    edited.length = at + length - declaration.end;
    return edited;
  }
  bool crlf = HasCrLf(data, length);
  memcpy(out, data, static_cast<size_t>(length));
  uint64_t at = length;
  // An empty file gets no line end in front.
  if (length > 0 && data[length - 1] != '\n') at += AppendLineEnd(out + at, crlf);
  out[at++] = ':';
  at += HexDigits(key, out + at);
  out[at++] = ';';
  at += AppendLineEnd(out + at, crlf);
  edited.length = at;
  return edited;
}

KeyWriteResult WriteComposeKey(const WCHAR* name, uint32_t key, uint32_t runningKey) {
  // Stamped before the reading, so that a write between the two shows up as a change later.
  FileStamp read = StampOf(name);
  if (!read.exists) return KeyWriteResult::Unreadable;
  if ((read.attributes & FILE_ATTRIBUTE_READONLY) != 0) return KeyWriteResult::ReadOnly;
  ConfigText text = {};
  if (!ReadConfigFile(name, text)) return KeyWriteResult::Unreadable;
  EditedText edited = EditComposeKey(text.data, text.length, key, runningKey);
  ReleaseConfigText(text);
  KeyWriteResult result = Replace(name, read, edited);
  Release(edited.data);
  return result;
}
