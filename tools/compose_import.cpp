// The Compose file is read line by line, includes followed in place, and
// every production goes into a table of key sequences by the rules
// libxkbcommon applies, so that the last definition wins: a later sequence
// replaces the same one and any that begins it, and a sequence that begins
// one already there is dropped. What survives, and whose keys all type
// characters, is then put into a second table of those characters by the
// same rules (two keys can type one character, 1 and KP_1) and written out
// in reading order.
#include "compose_import.h"

#include <algorithm>
#include <map>
#include <vector>

#include "keysyms.h"
#include "system.h"

namespace {

// Deep enough for any sensible chain of includes; a file that includes
// itself is caught as a cycle long before.
constexpr int kMaxIncludeDepth = 16;
// libxkbcommon reads no production with more keys than this.
constexpr size_t kMaxKeys = 10;
// The largest Compose file X11 ships is about half a megabyte; a file far
// beyond that is no Compose file. The totals bound what a chain of files
// that include each other several times can make the converter read.
constexpr size_t kMaxFileBytes = size_t(16) << 20;
constexpr size_t kMaxTotalBytes = size_t(64) << 20;
constexpr size_t kMaxFiles = 1000;
// What the converted velmrc includes in place of the locale's own set.
const char* const kShippedSet = "x11-en_US.velmrc";

struct Production {
  std::vector<std::string> keys;  // the keysym names of the left side, in order
  bool hasString = false;
  std::string text;    // the result string, escapes resolved (raw bytes)
  std::string keysym;  // the result keysym written after (or instead of) the string
  std::string comment;
};

enum class LineKind { Blank, Include, Production, Error };

struct ParsedLine {
  LineKind kind = LineKind::Blank;
  Production production;
  std::string includePath;
  std::string message;  // for Error
  bool include = false;  // an include line, for Error too
};

enum class Fate { Kept, Replaced, Dropped };

// A production whose keys are all known and whose result is understood:
// libxkbcommon gives it a place in its table, so it does here too, even
// when VELM cannot type it.
struct Entry {
  size_t ordinal;     // of its line in reading order
  std::string where;  // "file:line"
  bool shipped;       // read from the file %L stands for (or one it includes)
  std::string text;   // the result as libxkbcommon compares it: string and keysym
  uint32_t resultKeysym;
  bool convertible;      // its keys type characters and its result is text
  std::u16string typed;  // what its keys type, in UTF-16 as VELM matches it
  std::u32string typedChars;
  std::u32string result;
  std::string comment;  // carried over, cleaned, or empty without comments
  Fate fate = Fate::Kept;
};

struct ReportLine {
  size_t ordinal;
  std::string text;
};

struct Importer {
  const ImportOptions& options;
  std::vector<ReportLine> report;
  ImportCounts counts;
  bool ok = true;
  bool includesShippedSet = false;
  size_t ordinal = 0;
  size_t filesRead = 0;
  size_t bytesRead = 0;
  std::vector<std::string> reading;  // identities of the files being read, outermost first
  std::vector<Entry> entries;
  std::map<std::u32string, size_t> byKeys;  // keysyms → index into entries
};

// --- characters -----------------------------------------------------------

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// A key types a character when its keysym has a Unicode value that is
// neither a control character (Return, Tab, BackSpace, KP_Enter...) nor
// outside the code space.
uint32_t TypedCharacter(uint32_t keysym) {
  uint32_t c = KeysymToUtf32(keysym);
  if (c == 0 || IsControl(c) || !IsScalar(c)) return 0;
  return c;
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, uint32_t c) {
  if (c < 0x10000) {
    out += char16_t(c);
  } else {
    out += char16_t(0xD800 + ((c - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(const std::string& bytes, std::u32string& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t b = uint8_t(bytes[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) {
      uint8_t next = uint8_t(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || !IsScalar(c)) return false;
    out += char32_t(c);
    i += n;
  }
  return true;
}

// --- writing velmrc items ---------------------------------------------------

void AppendHex(std::string& out, uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string reversed;
  do {
    reversed += digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out.append(reversed.rbegin(), reversed.rend());
}

// The velmrc strings have no escapes, so each run of characters goes between
// the first pair of delimiters whose closing one it does not contain. Control
// characters, and a double quote in a run that holds all three closing
// delimiters, are written as code points instead.
std::string EncodeItems(const std::u32string& chars) {
  std::string items;
  auto add = [&](const std::string& item) {
    if (!items.empty()) items += ' ';
    items += item;
  };
  size_t i = 0;
  while (i < chars.size()) {
    if (IsControl(chars[i])) {
      std::string number;
      AppendHex(number, chars[i]);
      add(number);
      ++i;
      continue;
    }
    size_t end = i;
    bool quote = false, apostrophe = false, greater = false;
    while (end < chars.size() && !IsControl(chars[end])) {
      quote |= chars[end] == U'"';
      apostrophe |= chars[end] == U'\'';
      greater |= chars[end] == U'>';
      ++end;
    }
    char open = !quote ? '"' : !apostrophe ? '\'' : !greater ? '<' : '"';
    char close = open == '<' ? '>' : open;
    std::string run;
    for (size_t k = i; k < end; ++k) {
      if (uint32_t(chars[k]) == uint32_t(uint8_t(close))) {
        if (!run.empty()) add(open + run + close);
        run.clear();
        add("22");
      } else {
        AppendUtf8(run, chars[k]);
      }
    }
    if (!run.empty()) add(open + run + close);
    i = end;
  }
  return items;
}

// A comment carried over into the velmrc must stay one comment: any control
// byte (a CR would end it, a NUL would end the whole configuration) becomes a
// space.
std::string CleanComment(const std::string& text) {
  std::string out;
  for (char ch : text) out += (uint8_t(ch) < 0x20 || ch == 0x7F) ? ' ' : ch;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  size_t first = out.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first);
}

// --- text in reports ----------------------------------------------------------

// Names and paths come from the file as they are; in the report each must
// stay one readable line, so control bytes are written as \xNN.
std::string Shown(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    uint8_t byte = uint8_t(ch);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// --- the Compose file's syntax ---------------------------------------------

struct Cursor {
  const std::string& line;
  size_t pos = 0;

  bool AtEnd() const { return pos >= line.size(); }
  char Peek() const { return AtEnd() ? '\0' : line[pos]; }
  void SkipSpace() {
    while (!AtEnd() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  }
};

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ReadIdentifier(Cursor& cursor) {
  size_t start = cursor.pos;
  while (!cursor.AtEnd() && IsIdentifierChar(cursor.Peek())) ++cursor.pos;
  return cursor.line.substr(start, cursor.pos - start);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted string with the escapes \\ \" \xHH (one or two hex digits) and
// \OOO (one to three octal digits). Another backslash is dropped, the
// character after it kept, as libX11 and libxkbcommon do. A NUL byte, raw or
// escaped, would end the string for both of them; here it is an error.
bool ReadString(Cursor& cursor, std::string& out, std::string& message) {
  ++cursor.pos;  // the opening quote
  while (true) {
    if (cursor.AtEnd()) {
      message = "unterminated string";
      return false;
    }
    char c = cursor.line[cursor.pos++];
    if (c == '"') return true;
    if (c == '\0') {
      message = "NUL byte in a string";
      return false;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = cursor.Peek();
    if (e == '\\' || e == '"') {
      out += e;
      ++cursor.pos;
    } else if (e == 'x' || e == 'X') {
      ++cursor.pos;
      int value = 0, digits = 0;
      while (digits < 2 && HexDigit(cursor.Peek()) >= 0) {
        value = value * 16 + HexDigit(cursor.Peek());
        ++cursor.pos;
        ++digits;
      }
      if (digits == 0) {
        message = "hexadecimal escape without digits";
        return false;
      }
      if (value == 0) {
        message = "NUL byte in a string";
        return false;
      }
      out += char(value);
    } else if (e >= '0' && e <= '7') {
      int value = 0, digits = 0;
      while (digits < 3 && cursor.Peek() >= '0' && cursor.Peek() <= '7') {
        value = value * 8 + (cursor.Peek() - '0');
        ++cursor.pos;
        ++digits;
      }
      if (value > 0xFF) {
        message = "octal escape above 377";
        return false;
      }
      if (value == 0) {
        message = "NUL byte in a string";
        return false;
      }
      out += char(value);
    }
  }
}

bool IsModifierName(const std::string& name) {
  return name == "Ctrl" || name == "Lock" || name == "Caps" || name == "Shift" || name == "Alt" || name == "Meta";
}

ParsedLine Fail(std::string message) {
  ParsedLine parsed;
  parsed.kind = LineKind::Error;
  parsed.message = std::move(message);
  return parsed;
}

// Everything after a complete line's last item may only be a comment.
bool AtLineEnd(Cursor& cursor, std::string* comment) {
  cursor.SkipSpace();
  if (cursor.AtEnd()) return true;
  if (cursor.Peek() != '#') return false;
  if (comment) *comment = cursor.line.substr(cursor.pos + 1);
  return true;
}

// The path is taken as written, up to the next double quote: Windows paths
// are full of backslashes, and "C:\Users\me" must open C:\Users\me. Only
// the % substitutions are made, later.
ParsedLine ParseInclude(Cursor& cursor) {
  ParsedLine parsed;
  parsed.include = true;
  cursor.SkipSpace();
  size_t close = cursor.Peek() == '"' ? cursor.line.find('"', cursor.pos + 1) : std::string::npos;
  if (cursor.Peek() != '"') {
    parsed.message = "expected a quoted file name after include";
  } else if (close == std::string::npos) {
    parsed.message = "unterminated string";
  } else {
    parsed.includePath = cursor.line.substr(cursor.pos + 1, close - cursor.pos - 1);
    cursor.pos = close + 1;
    if (parsed.includePath.find('\0') != std::string::npos) {
      parsed.message = "NUL byte in the include path";
    } else if (!AtLineEnd(cursor, nullptr)) {
      parsed.message = "unexpected text after the include";
    }
  }
  parsed.kind = parsed.message.empty() ? LineKind::Include : LineKind::Error;
  return parsed;
}

std::string ShownCharacter(char c) {
  if (uint8_t(c) > 0x20 && uint8_t(c) < 0x7F) return std::string("character '") + c + "'";
  static const char digits[] = "0123456789ABCDEF";
  return std::string("byte 0x") + digits[uint8_t(c) >> 4] + digits[uint8_t(c) & 0xF];
}

// Modifiers before a key (Shift, ~Ctrl, !Alt, None) are read and ignored, as
// libxkbcommon does: a compose sequence is its keysyms.
ParsedLine ParseLine(const std::string& line) {
  Cursor cursor{line};
  ParsedLine parsed;
  if (AtLineEnd(cursor, nullptr)) return parsed;

  if (IsIdentifierChar(cursor.Peek())) {
    size_t start = cursor.pos;
    if (ReadIdentifier(cursor) == "include") return ParseInclude(cursor);
    cursor.pos = start;
  }

  Production& production = parsed.production;
  while (true) {
    cursor.SkipSpace();
    char c = cursor.Peek();
    if (cursor.AtEnd()) return Fail("missing colon");
    if (c == ':') break;
    if (c == '<') {
      size_t close = line.find('>', cursor.pos + 1);
      if (close == std::string::npos) return Fail("unterminated keysym name");
      std::string name = line.substr(cursor.pos + 1, close - cursor.pos - 1);
      if (name.find('\0') != std::string::npos) return Fail("NUL byte in the keysym name <" + Shown(name) + ">");
      if (name.empty() || name.find_first_of(" \t") != std::string::npos)
        return Fail("bad keysym name <" + Shown(name) + ">");
      production.keys.push_back(name);
      cursor.pos = close + 1;
    } else if (c == '!') {
      ++cursor.pos;
    } else if (c == '~') {
      ++cursor.pos;
      cursor.SkipSpace();
      if (!IsModifierName(ReadIdentifier(cursor))) return Fail("expected a modifier after ~");
    } else if (IsIdentifierChar(c)) {
      std::string name = ReadIdentifier(cursor);
      if (name != "None" && !IsModifierName(name)) return Fail("unexpected word " + name + " on the left side");
    } else {
      return Fail("unexpected " + ShownCharacter(c) + " on the left side");
    }
  }
  if (production.keys.empty()) return Fail("no keys before the colon");
  ++cursor.pos;  // the colon

  cursor.SkipSpace();
  if (cursor.Peek() == '"') {
    production.hasString = true;
    if (!ReadString(cursor, production.text, parsed.message)) return Fail(parsed.message);
    cursor.SkipSpace();
  }
  if (IsIdentifierChar(cursor.Peek())) production.keysym = ReadIdentifier(cursor);
  if (!production.hasString && production.keysym.empty()) return Fail("missing result");
  if (!AtLineEnd(cursor, &production.comment)) return Fail("unexpected text after the result");
  parsed.kind = LineKind::Production;
  return parsed;
}

// --- the tables -------------------------------------------------------------

void Report(Importer& importer, size_t ordinal, const std::string& where, const std::string& text) {
  importer.report.push_back({ordinal, where + ": " + text});
}

// A line of the user's own that cannot become a sequence. Lines of the
// shipped set are neither counted nor named: the velmrc includes that set
// as it is shipped, with whatever it leaves out.
void Skip(Importer& importer, bool shipped, const std::string& where, const std::string& why) {
  if (shipped) return;
  ++importer.counts.skipped;
  Report(importer, importer.ordinal, where, "skipped: " + why);
}

bool SameResult(const Entry& a, const Entry& b, bool characters) {
  if (characters) return a.result == b.result;
  return a.text == b.text && a.resultKeysym == b.resultKeysym;
}

// One step of the rules libxkbcommon keeps its table by, for the entry at
// `index` under `key`: a sequence already there that is the same (with
// another result) or begins the new one is replaced; a new one that is the
// same with the same result, or begins one already there, is dropped.
// `characters` tells the table of typed characters from that of keysyms.
// Only what concerns the user's own sequences is reported: two sequences of
// the shipped set in conflict are the set's own affair.
template <typename Key>
void Place(Importer& importer, std::map<Key, size_t>& table, const Key& key, size_t index, bool characters) {
  Entry& entry = importer.entries[index];
  // A replaced sequence is named when VELM would have had it; a dropped
  // one when it is the user's own and VELM could have had it.
  auto replace = [&](typename std::map<Key, size_t>::iterator it, const char* how) {
    Entry& other = importer.entries[it->second];
    other.fate = Fate::Replaced;
    if (other.convertible && !(entry.shipped && other.shipped))
      Report(importer, entry.ordinal, entry.where, "replaces " + other.where + ": " + how);
    table.erase(it);
  };
  auto drop = [&](const Entry& other, const char* how) {
    entry.fate = Fate::Dropped;
    if (entry.convertible && !entry.shipped) Report(importer, entry.ordinal, entry.where, how + other.where);
  };

  // The table holds no sequence that begins another, so at most one begins
  // the new one, and then none is longer.
  for (size_t length = 1; length < key.size(); ++length) {
    auto it = table.find(key.substr(0, length));
    if (it != table.end()) {
      replace(it, "the beginning of this sequence");
      break;
    }
  }
  auto it = table.lower_bound(key);
  if (it != table.end() && it->first == key) {
    if (SameResult(importer.entries[it->second], entry, characters))
      return drop(importer.entries[it->second], "dropped: same sequence and result as ");
    replace(it, "same sequence");
  } else if (it != table.end() && it->first.starts_with(key)) {
    // Of the sequences the new one begins, the report names the first read.
    const Entry* first = nullptr;
    for (; it != table.end() && it->first.starts_with(key); ++it) {
      const Entry& other = importer.entries[it->second];
      if (!first || other.ordinal < first->ordinal) first = &other;
    }
    return drop(*first, "dropped: the beginning of ");
  }
  table.emplace(key, index);
}

// What a production's keys type and its result is, as VELM holds them, or
// why it cannot be a VELM sequence.
std::string Characters(const Production& production, const std::u32string& keys, Entry& entry) {
  for (size_t i = 1; i < keys.size(); ++i) {
    uint32_t c = TypedCharacter(keys[i]);
    if (c == 0) return "<" + production.keys[i] + "> types no character";
    entry.typedChars += char32_t(c);
    AppendUtf16(entry.typed, c);
  }
  if (!entry.text.empty()) {
    DecodeUtf8(entry.text, entry.result);
  } else if (entry.resultKeysym != kNoSymbol) {
    uint32_t c = KeysymToUtf32(entry.resultKeysym);
    if (c == 0 || !IsScalar(c)) return "the result keysym " + production.keysym + " has no character";
    entry.result += char32_t(c);
  } else {
    return "empty result";
  }
  return std::string();
}

void Record(Importer& importer, const Production& production, const std::string& where, bool shipped) {
  std::u32string keys;
  for (const std::string& name : production.keys) {
    uint32_t keysym = KeysymFromName(name.c_str());
    if (keysym == kNoSymbol) return Skip(importer, shipped, where, "unknown keysym <" + Shown(name) + ">");
    keys += char32_t(keysym);
  }
  if (keys.front() != kMultiKey)
    return Skip(importer, shipped, where, "begins with <" + production.keys.front() + ">, not <Multi_key>");
  if (keys.size() == 1) return Skip(importer, shipped, where, "no key after <Multi_key>");
  if (keys.size() > kMaxKeys) return Skip(importer, shipped, where, "more than " + std::to_string(kMaxKeys) + " keys");

  Entry entry{importer.ordinal, where, shipped, production.hasString ? production.text : std::string(), kNoSymbol,
              false, {}, {}, {}, {}};
  std::u32string check;
  if (!entry.text.empty() && !DecodeUtf8(entry.text, check))
    return Skip(importer, shipped, where, "the result is not valid UTF-8");
  if (!production.keysym.empty()) {
    entry.resultKeysym = KeysymFromName(production.keysym.c_str());
    if (entry.resultKeysym == kNoSymbol) return Skip(importer, shipped, where, "unknown keysym " + production.keysym);
  }
  std::string why = Characters(production, keys, entry);
  entry.convertible = why.empty();
  if (importer.options.comments) entry.comment = CleanComment(production.comment);
  importer.entries.push_back(std::move(entry));
  // A line VELM cannot type still takes its place: on X11 it replaces what
  // it replaces, and so it does here.
  if (!why.empty()) Skip(importer, shipped, where, why);
  Place(importer, importer.byKeys, keys, importer.entries.size() - 1, false);
}

// --- files ------------------------------------------------------------------

// %H, %L and %S as libX11 defines them, %% for a percent sign.
bool SubstituteInclude(const Importer& importer, const std::string& raw, std::string& path, std::string& message) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    if (i + 1 == raw.size()) {
      message = "a % at the end of the include path";
      return false;
    }
    char c = raw[++i];
    if (c == '%') {
      path += '%';
    } else if (c == 'L') {
      path += importer.options.localeFile;
    } else if (c == 'S') {
      path += importer.options.systemDir;
    } else if (c == 'H' && !importer.options.homeDir.empty()) {
      path += importer.options.homeDir;
    } else {
      message = c == 'H' ? "%H in an include, but no home directory is known"
                         : "unknown substitution %" + Shown(std::string(1, c));
      return false;
    }
  }
  return true;
}

// A file saved as "Unicode" by Notepad is UTF-16; read as UTF-8 it would be
// one line of NUL bytes and nothing else. A byte-order mark tells, and
// without one the NUL bytes of ASCII text do.
const char* WideEncoding(const std::string& bytes) {
  auto at = [&](size_t i) { return i < bytes.size() ? uint8_t(bytes[i]) : 0xFFu; };
  if (bytes.compare(0, 4, std::string("\x00\x00\xFE\xFF", 4)) == 0) return "UTF-32 (big-endian)";
  if (bytes.compare(0, 4, std::string("\xFF\xFE\x00\x00", 4)) == 0) return "UTF-32 (little-endian)";
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) return "UTF-16 (big-endian)";
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) return "UTF-16 (little-endian)";
  if (bytes.size() >= 4 && at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) != 0) return "UTF-32 (big-endian)";
  if (bytes.size() >= 4 && at(0) != 0 && at(1) == 0 && at(2) == 0 && at(3) == 0) return "UTF-32 (little-endian)";
  if (bytes.size() >= 2 && at(0) == 0 && at(1) != 0) return "UTF-16 (big-endian)";
  if (bytes.size() >= 2 && at(0) != 0 && at(1) == 0) return "UTF-16 (little-endian)";
  return nullptr;
}

void ImportFile(Importer& importer, const std::string& path, const std::string& text, int depth, bool shipped);

// Why the file cannot be read, or an empty text once `text` holds it.
std::string ReadComposeFile(Importer& importer, const std::string& path, std::string& text, std::string& identity) {
  if (importer.filesRead == kMaxFiles) return "more than " + std::to_string(kMaxFiles) + " files read in all";
  ++importer.filesRead;
  switch (ReadRegularFile(path, kMaxFileBytes, text, identity)) {
    case ReadStatus::Read:
      break;
    case ReadStatus::CannotOpen:
      return "cannot open it";
    case ReadStatus::NotRegular:
      return "not a regular file";
    case ReadStatus::TooLarge:
      return "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    case ReadStatus::ReadError:
      return "a read error";
  }
  importer.bytesRead += text.size();
  if (importer.bytesRead > kMaxTotalBytes) return "more than " + std::to_string(kMaxTotalBytes >> 20) + " MiB read in all";
  if (const char* encoding = WideEncoding(text)) return std::string("it is in ") + encoding + ", not UTF-8";
  if (std::find(importer.reading.begin(), importer.reading.end(), identity) != importer.reading.end())
    return "an include cycle (the file is already being read)";
  return std::string();
}

void Include(Importer& importer, const std::string& raw, const std::string& where, int depth, bool shipped) {
  std::string path, message;
  if (!SubstituteInclude(importer, raw, path, message)) {
    Report(importer, importer.ordinal, where, message);
    importer.ok = false;
  } else if (depth + 1 >= kMaxIncludeDepth) {
    Report(importer, importer.ordinal, where, "includes nested too deeply");
    importer.ok = false;
  } else {
    // The locale's own set is not copied: the velmrc includes VELM's
    // conversion of it. It is still read, so that the sequences around the
    // include replace and drop what they would on X11.
    bool locale = raw == "%L";
    importer.includesShippedSet |= locale;
    std::string text, identity;
    std::string why = ReadComposeFile(importer, path, text, identity);
    if (!why.empty()) {
      Report(importer, importer.ordinal, where, "cannot include " + Shown(path) + ": " + why);
      importer.ok = false;
      return;
    }
    importer.reading.push_back(identity);
    ImportFile(importer, path, text, depth + 1, shipped || locale);
    importer.reading.pop_back();
  }
}

// Lines end at LF, CR LF or a lone CR, as in VELM's own configuration, so
// a file saved with any of them has the same lines and line numbers.
void ImportFile(Importer& importer, const std::string& path, const std::string& text, int depth, bool shipped) {
  // Notepad and other Windows editors may begin a UTF-8 file with a
  // byte-order mark; it is no part of the first line.
  size_t number = 0, start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  const std::string shown = Shown(path);
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    ++number;
    ++importer.ordinal;

    std::string where = shown + ":" + std::to_string(number);
    ParsedLine parsed = ParseLine(line);
    switch (parsed.kind) {
      case LineKind::Blank:
        break;
      case LineKind::Error:
        // An include that is not understood loses a whole file: no line
        // to skip, a failure.
        if (parsed.include) {
          Report(importer, importer.ordinal, where, parsed.message);
          importer.ok = false;
        } else {
          Skip(importer, shipped, where, parsed.message);
        }
        break;
      case LineKind::Production:
        Record(importer, parsed.production, where, shipped);
        break;
      case LineKind::Include:
        Include(importer, parsed.includePath, where, depth, shipped);
        break;
    }
  }
}

// The survivors whose keys type characters, in reading order, go into the
// table of typed characters by the same rules; what is left of them is the
// velmrc's sequences. The counts are of the user's own lines.
std::string Sequences(Importer& importer) {
  std::map<std::u16string, size_t> byCharacters;
  for (size_t i = 0; i < importer.entries.size(); ++i) {
    if (importer.entries[i].convertible && importer.entries[i].fate == Fate::Kept)
      Place(importer, byCharacters, importer.entries[i].typed, i, true);
  }
  std::string body;
  for (const Entry& entry : importer.entries) {
    if (entry.shipped || !entry.convertible) continue;
    if (entry.fate == Fate::Replaced) ++importer.counts.replaced;
    if (entry.fate == Fate::Dropped) ++importer.counts.dropped;
    if (entry.fate != Fate::Kept) continue;
    ++importer.counts.kept;
    body += "+ " + EncodeItems(entry.typedChars) + " : " + EncodeItems(entry.result) + ";";
    if (!entry.comment.empty()) body += "  # " + entry.comment;
    body += '\n';
  }
  return body;
}

// A file name from the command line may hold anything; in the header comment
// it must stay on one line.
std::string CommentSafe(const std::string& text) {
  std::string out;
  for (char ch : text) out += (uint8_t(ch) < 0x20 || ch == 0x7F) ? '?' : ch;
  return out;
}

}  // namespace

ImportResult ImportCompose(const std::string& path, const ImportOptions& options) {
  Importer importer{options, {}, {}, true, false, 0, 0, 0, {}, {}, {}};
  std::string text, identity;
  std::string why = ReadComposeFile(importer, path, text, identity);
  ImportResult result;
  if (!why.empty()) {
    result.report = "velm-import: cannot read " + Shown(path) + ": " + why + "\n";
    return result;
  }
  importer.reading.push_back(identity);
  ImportFile(importer, path, text, 0, false);
  std::string body = Sequences(importer);

  result.ok = importer.ok;
  result.counts = importer.counts;
  std::string key;
  AppendHex(key, options.composeKey);
  const ImportCounts& n = importer.counts;
  result.velmrc = "# Converted by velm-import from " + CommentSafe(path) + ": " + std::to_string(n.kept) + " kept, " +
                  std::to_string(n.skipped) + " skipped, " + std::to_string(n.dropped) + " dropped, " +
                  std::to_string(n.replaced) + " replaced.\n";
  // The compose key comes after the include, so that it is this file's own
  // whatever the included set declares.
  if (importer.includesShippedSet) result.velmrc += std::string("include \"") + kShippedSet + "\";\n";
  result.velmrc += ":" + key + ";\n" + body;
  std::stable_sort(importer.report.begin(), importer.report.end(),
                   [](const ReportLine& a, const ReportLine& b) { return a.ordinal < b.ordinal; });
  for (const ReportLine& line : importer.report) result.report += line.text + '\n';
  return result;
}
