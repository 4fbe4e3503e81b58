// One pass over the Compose file, line by line: each production is parsed,
// turned into the characters that its keys type, checked against the
// sequences already kept, and written out at once. Includes are followed in
// place, so "the first one wins" means the first in reading order.
#include "compose_import.h"

#include <map>
#include <vector>

#include "keysyms.h"
#include "system.h"

namespace {

// Deep enough for any sensible chain of includes, shallow enough to stop a
// file that includes itself.
constexpr int kMaxIncludeDepth = 16;

struct Production {
  std::vector<std::string> keys;  // the keysym names of the left side, in order
  bool modified = false;          // some key of the left side asks for modifiers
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
};

struct KeptSequence {
  size_t order;       // position among the kept sequences
  std::string where;  // "file:line" of its production
  std::u32string result;
};

struct Importer {
  const ImportOptions& options;
  std::string report;
  ImportCounts counts;
  bool ok = true;
  std::map<std::u16string, KeptSequence> kept;
  std::string body;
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
// character after it kept, as libX11 and libxkbcommon do.
bool ReadString(Cursor& cursor, std::string& out, std::string& message) {
  ++cursor.pos;  // the opening quote
  while (true) {
    if (cursor.AtEnd()) {
      message = "unterminated string";
      return false;
    }
    char c = cursor.line[cursor.pos++];
    if (c == '"') return true;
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

ParsedLine ParseInclude(Cursor& cursor) {
  cursor.SkipSpace();
  if (cursor.Peek() != '"') return Fail("expected a quoted file name after include");
  ParsedLine parsed;
  if (!ReadString(cursor, parsed.includePath, parsed.message)) return Fail(parsed.message);
  if (!AtLineEnd(cursor, nullptr)) return Fail("unexpected text after the include");
  parsed.kind = LineKind::Include;
  return parsed;
}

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
    if (c == ':') break;
    if (c == '<') {
      size_t close = line.find('>', cursor.pos + 1);
      if (close == std::string::npos) return Fail("unterminated keysym name");
      std::string name = line.substr(cursor.pos + 1, close - cursor.pos - 1);
      if (name.empty() || name.find_first_of(" \t") != std::string::npos) return Fail("bad keysym name <" + name + ">");
      production.keys.push_back(name);
      cursor.pos = close + 1;
    } else if (c == '!' || c == '~') {
      production.modified = true;
      ++cursor.pos;
    } else if (IsIdentifierChar(c)) {
      std::string name = ReadIdentifier(cursor);
      if (name == "None") continue;
      if (!IsModifierName(name)) return Fail("unexpected word " + name + " on the left side");
      production.modified = true;
    } else if (cursor.AtEnd()) {
      return Fail("missing colon");
    } else {
      return Fail(std::string("unexpected character '") + c + "' on the left side");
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

// --- turning productions into sequences -----------------------------------

void Report(Importer& importer, const std::string& where, const std::string& text) {
  importer.report += where + ": " + text + '\n';
}

void Skip(Importer& importer, const std::string& where, const std::string& why) {
  ++importer.counts.skipped;
  if (!why.empty()) Report(importer, where, "skipped: " + why);
}

// The earliest kept sequence that the new one equals, extends or is extended
// by, or none.
const KeptSequence* FindConflict(const Importer& importer, const std::u16string& units, bool& same) {
  const KeptSequence* first = nullptr;
  same = false;
  for (auto it = importer.kept.lower_bound(units); it != importer.kept.end() && it->first.starts_with(units); ++it) {
    if (!first || it->second.order < first->order) {
      first = &it->second;
      same = it->first == units;
    }
  }
  for (size_t length = 1; length < units.size(); ++length) {
    auto it = importer.kept.find(units.substr(0, length));
    if (it != importer.kept.end() && (!first || it->second.order < first->order)) {
      first = &it->second;
      same = false;
    }
  }
  return first;
}

void Convert(Importer& importer, const Production& production, const std::string& where) {
  if (KeysymFromName(production.keys.front().c_str()) != kMultiKey)
    return Skip(importer, where, "");
  if (production.modified) return Skip(importer, where, "");
  if (production.keys.size() < 2) return Skip(importer, where, "");

  std::u32string typed;
  for (size_t i = 1; i < production.keys.size(); ++i) {
    uint32_t keysym = KeysymFromName(production.keys[i].c_str());
    if (keysym == kNoSymbol) return Skip(importer, where, "unknown keysym <" + production.keys[i] + ">");
    uint32_t c = TypedCharacter(keysym);
    if (c == 0) return Skip(importer, where, "");
    typed += char32_t(c);
  }

  std::u32string result;
  if (production.hasString && !production.text.empty()) {
    if (!DecodeUtf8(production.text, result)) return Skip(importer, where, "the result is not valid UTF-8");
  } else if (!production.keysym.empty()) {
    uint32_t keysym = KeysymFromName(production.keysym.c_str());
    if (keysym == kNoSymbol) return Skip(importer, where, "unknown keysym " + production.keysym);
    uint32_t c = KeysymToUtf32(keysym);
    if (c == 0 || !IsScalar(c)) return Skip(importer, where, "the result keysym " + production.keysym + " has no character");
    result += char32_t(c);
  } else {
    return Skip(importer, where, "empty result");
  }

  std::u16string units;
  for (char32_t c : typed) AppendUtf16(units, c);
  bool same = false;
  if (const KeptSequence* other = FindConflict(importer, units, same)) {
    // A repeat with the same result loses nothing; saying so spares the
    // reader a look at the Compose file.
    const char* what = !same                       ? "dropped: shares a prefix with "
                       : other->result == result ? "dropped: same sequence and result as "
                                                 : "dropped: same sequence as ";
    ++importer.counts.dropped;
    Report(importer, where, what + other->where);
    return;
  }
  importer.kept.emplace(units, KeptSequence{importer.kept.size(), where, result});
  ++importer.counts.kept;

  std::string& out = importer.body;
  out += "+ " + EncodeItems(typed) + " : " + EncodeItems(result) + ";";
  std::string comment = importer.options.comments ? CleanComment(production.comment) : std::string();
  if (!comment.empty()) out += "  # " + comment;
  out += '\n';
}

// %H, %L and %S as libX11 defines them, %% for a percent sign.
bool SubstituteInclude(const Importer& importer, const std::string& raw, std::string& path, std::string& message) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    char c = i + 1 < raw.size() ? raw[++i] : '\0';
    if (c == '%') {
      path += '%';
    } else if (c == 'L') {
      path += importer.options.localeFile;
    } else if (c == 'S') {
      path += importer.options.systemDir;
    } else if (c == 'H' && !importer.options.homeDir.empty()) {
      path += importer.options.homeDir;
    } else {
      message = c == 'H' ? "%H in an include, but no home directory is known" : std::string("unknown substitution %") + c;
      return false;
    }
  }
  return true;
}

void ImportFile(Importer& importer, const std::string& path, int depth) {
  std::string text;
  if (!ReadFileBytes(path, text)) {
    importer.report += path + ": cannot read the file\n";
    importer.ok = false;
    return;
  }
  // Notepad and other Windows editors may begin a UTF-8 file with a
  // byte-order mark; it is no part of the first line.
  size_t number = 0, start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();

    std::string where = path + ":" + std::to_string(number);
    ParsedLine parsed = ParseLine(line);
    switch (parsed.kind) {
      case LineKind::Blank:
        break;
      case LineKind::Error:
        Skip(importer, where, parsed.message);
        break;
      case LineKind::Production:
        Convert(importer, parsed.production, where);
        break;
      case LineKind::Include: {
        std::string included, message;
        if (!SubstituteInclude(importer, parsed.includePath, included, message)) {
          Report(importer, where, message);
          importer.ok = false;
        } else if (depth + 1 >= kMaxIncludeDepth) {
          Report(importer, where, "includes nested too deeply");
          importer.ok = false;
        } else {
          ImportFile(importer, included, depth + 1);
        }
        break;
      }
    }
  }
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
  Importer importer{options, {}, {}, true, {}, {}};
  ImportFile(importer, path, 0);

  ImportResult result;
  result.ok = importer.ok;
  result.counts = importer.counts;
  std::string key;
  AppendHex(key, options.composeKey);
  result.velmrc = "# Converted by velm-import from " + CommentSafe(path) + ": " + std::to_string(importer.counts.kept) +
                  " kept, " + std::to_string(importer.counts.skipped) + " skipped, " +
                  std::to_string(importer.counts.dropped) + " dropped.\n:" + key + ";\n" + importer.body;
  result.report = std::move(importer.report);
  return result;
}
