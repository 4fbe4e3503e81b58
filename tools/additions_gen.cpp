// velm-additions-gen, a build tool: writes velm-additions.velmrc, VELM's own
// sequences on top of X11's set, from Debian's unicode-data package. Each
// addition takes only free space: it never equals, extends or begins a
// sequence of the X11 set or another addition, so the set changes no X11
// sequence.
//
//   velm-additions-gen UnicodeData.txt emoji-test.txt x11-en_US.velmrc OUT
//
// Two kinds of additions, each made by a rule from the data:
// - the capital of a Latin letter X11 has only in small (schwa: e e is ə,
//   so E E is Ə), its keys in capitals;
// - every fully-qualified emoji of emoji-test.txt by its CLDR short name, as
//   emoji-test.txt gives it, between colons: :thumbs_up:.
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Text = std::u32string;

struct CodePoint {
  std::string name;
  std::string category;
  Text decomposition;  // canonical only
  char32_t upper = 0;
  char32_t lower = 0;
};

std::map<char32_t, CodePoint> unicode;

std::string Utf8(const Text& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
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

Text Decode(const std::string& text) {
  Text out;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + static_cast<size_t>(k) < text.size(); ++k) {
      c = (c << 6) | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3F);
    }
    out += c;
    i += static_cast<size_t>(length);
  }
  return out;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, separator)) fields.push_back(field);
  return fields;
}

char32_t Hex(const std::string& digits) { return static_cast<char32_t>(std::stoul(digits, nullptr, 16)); }

bool ReadUnicodeData(const char* path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line, ';');
    if (f.size() < 14) continue;
    CodePoint& c = unicode[Hex(f[0])];
    c.name = f[1];
    c.category = f[2];
    if (!f[5].empty() && f[5][0] != '<') {
      for (const std::string& part : Split(f[5], ' ')) c.decomposition += Hex(part);
    }
    if (!f[12].empty()) c.upper = Hex(f[12]);
    if (!f[13].empty()) c.lower = Hex(f[13]);
  }
  return !unicode.empty();
}


// The sequences of the X11 set and of the additions so far, and what they
// type.
std::map<Text, Text> taken;
std::set<Text> typed;

// Free: no taken sequence equals it, begins it or begins with it.
bool IsFree(const Text& sequence) {
  auto after = taken.lower_bound(sequence);
  if (after != taken.end() && after->first.compare(0, sequence.size(), sequence) == 0) return false;
  for (size_t length = 1; length < sequence.size(); ++length) {
    if (taken.count(sequence.substr(0, length))) return false;
  }
  return true;
}

// Reads the declarations of a velmrc as velm-import writes them: items are
// strings between "", '' or <> and hexadecimal code points.
bool ReadSet(const char* path) {
  std::ifstream in(path);
  std::stringstream whole;
  whole << in.rdbuf();
  Text text = Decode(whole.str());
  size_t at = 0;
  auto items = [&](Text& out) {
    for (;;) {
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      if (at >= text.size()) return;
      char32_t c = text[at];
      if (c == '"' || c == '\'' || c == '<') {
        char32_t closing = c == '<' ? '>' : c;
        size_t end = text.find(closing, at + 1);
        out += text.substr(at + 1, end - at - 1);
        at = end + 1;
      } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        size_t end = at;
        while (end < text.size() && isxdigit(static_cast<int>(text[end]))) ++end;
        out += Hex(Utf8(text.substr(at, end - at)));
        at = end;
      } else {
        return;
      }
    }
  };
  while (at < text.size()) {
    size_t lineEnd = text.find('\n', at);
    if (lineEnd == Text::npos) lineEnd = text.size();
    if (text[at] == '+') {
      ++at;
      Text sequence, result;
      items(sequence);
      if (at < text.size() && text[at] == ':') {
        ++at;
        items(result);
        taken[sequence] = result;
        typed.insert(result);
      }
    }
    at = lineEnd + 1;
  }
  return !taken.empty();
}

struct Addition {
  Text sequence;
  Text result;
  std::string comment;
};

std::vector<Addition> additions;
uint64_t notFree = 0;

void Add(const Text& sequence, const Text& result, const std::string& comment) {
  if (!IsFree(sequence)) {
    ++notFree;
    fprintf(stderr, "not free, left out: %s for %s\n", Utf8(sequence).c_str(), comment.c_str());
    return;
  }
  taken[sequence] = result;
  typed.insert(result);
  additions.push_back({sequence, result, comment});
}

std::string NameOf(char32_t c) { return unicode.count(c) ? unicode[c].name : "?"; }

// The capital of a letter X11 types only in small, by the keys of the small
// one in capitals.
void AddCapitals() {
  std::map<Text, Text> x11 = taken;
  for (const auto& [sequence, result] : x11) {
    if (result.size() != 1 || !unicode.count(result[0])) continue;
    char32_t small = result[0];
    char32_t upper = unicode[small].upper;
    // Only a pair that maps both ways: not µ and ſ, whose capitals are
    // another letter's.
    bool latin = small < 0x2B0 || (small >= 0x1E00 && small <= 0x1EFF);
    if (!latin || upper == 0 || !unicode.count(upper) || unicode[upper].lower != small) continue;
    if (typed.count(Text(1, upper))) continue;
    Text capitals = sequence;
    bool changed = false;
    for (char32_t& key : capitals) {
      if (key >= 'a' && key <= 'z') {
        key = key - 'a' + 'A';
        changed = true;
      }
    }
    if (changed) Add(capitals, Text(1, upper), NameOf(upper));
  }
}

// An emoji's short name as keys: small ASCII letters and digits, accents
// dropped, & as "and", # and * by name, every other run as one _.
Text NameKeys(const std::string& name) {
  std::string out;
  bool gap = false;
  for (char32_t c : Decode(name)) {
    while (c >= 0x80 && unicode.count(c) && !unicode[c].decomposition.empty()) c = unicode[c].decomposition[0];
    std::string piece;
    if (c >= 'A' && c <= 'Z') {
      piece = std::string(1, static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      piece = std::string(1, static_cast<char>(c));
    } else if (c == '&') {
      piece = "and";
    } else if (c == '#') {
      piece = "number_sign";
    } else if (c == '*') {
      piece = "asterisk";
    } else if (c == 0xDF) {
      piece = "ss";
    }
    if (piece.empty()) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += '_';
    gap = false;
    out += piece;
  }
  return Decode(":" + out + ":");
}

bool AddEmoji(const char* path) {
  std::ifstream in(path);
  std::string line;
  uint64_t count = 0;
  while (std::getline(in, line)) {
    size_t semicolon = line.find(';');
    if (line.empty() || line[0] == '#' || semicolon == std::string::npos) continue;
    if (line.find("; fully-qualified", semicolon) == std::string::npos) continue;
    Text emoji;
    for (const std::string& part : Split(line.substr(0, semicolon), ' ')) {
      if (!part.empty()) emoji += Hex(part);
    }
    // "# 😀 E1.0 grinning face": the name follows the version.
    size_t hash = line.find('#', semicolon);
    size_t version = line.find(" E", hash);
    size_t nameStart = line.find(' ', version + 1);
    if (hash == std::string::npos || version == std::string::npos || nameStart == std::string::npos) continue;
    std::string name = line.substr(nameStart + 1);
    Add(NameKeys(name), emoji, name);
    ++count;
  }
  return count > 0;
}

// A string between whichever delimiters it does not contain, or code points.
std::string Item(const Text& text) {
  Text plain;
  bool visible = true;
  for (char32_t c : text) visible = visible && c >= 0x20 && c != 0x7F;
  for (char32_t delimiter : {U'"', U'\'', U'<'}) {
    char32_t closing = delimiter == U'<' ? U'>' : delimiter;
    if (visible && text.find(closing) == Text::npos) return Utf8(Text(1, delimiter) + text + Text(1, closing));
  }
  std::string out;
  char digits[16];
  for (char32_t c : text) {
    snprintf(digits, sizeof digits, "%s%X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += digits;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: velm-additions-gen UnicodeData.txt emoji-test.txt x11-en_US.velmrc OUT\n");
    return 2;
  }
  if (!ReadUnicodeData(argv[1]) || !ReadSet(argv[3])) {
    fprintf(stderr, "velm-additions-gen: cannot read %s or %s\n", argv[1], argv[3]);
    return 1;
  }
  AddCapitals();
  size_t capitals = additions.size();
  if (!AddEmoji(argv[2])) {
    fprintf(stderr, "velm-additions-gen: cannot read %s\n", argv[2]);
    return 1;
  }
  size_t emoji = additions.size() - capitals;
  std::ofstream out(argv[4], std::ios::binary);
  out << "# VELM's additions to X11's set, made when VELM is built from the Unicode\n"
         "# data of Debian's unicode-data package, and replaced when it is installed\n"
         "# again. Each one takes free space only: it changes no X11 sequence.\n"
         "# Licence of the data: velm-additions.LICENSE.txt.\n"
      << "# " << capitals << " capitals of letters X11 has in small, " << emoji << " emoji by name.\n";
  for (const Addition& a : additions) {
    out << "+ " << Item(a.sequence) << " : " << Item(a.result) << ";  # " << a.comment << "\n";
  }
  fprintf(stderr, "velm-additions-gen: %zu capitals, %zu emoji, %llu not free\n", capitals, emoji,
          static_cast<unsigned long long>(notFree));
  return 0;
}
