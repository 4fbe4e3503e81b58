// velm-names-gen, a build tool: writes velm-names.bin, the names of every
// assigned character and of every emoji sequence, which the Sequences
// window reads when it opens. From Debian's unicode-data package:
//
//   velm-names-gen UnicodeData.txt NameAliases.txt Jamo.txt emoji-test.txt OUT
//
// What a name is:
// - a character's name as UnicodeData.txt gives it; a control character,
//   which has none there, by its first alias of the kind "control";
// - Hangul syllables by the rule of their jamo's short names (Jamo.txt);
// - ideographs named by their code point (the ranges of UnicodeData.txt and
//   the names that end in their own code point) as a prefix and the code
//   point in hexadecimal, which the program adds;
// - a fully-qualified emoji of two or more code points by its name in
//   emoji-test.txt;
// - search words only, not shown: the other aliases of NameAliases.txt and
//   the emoji name of a character where it differs from the character's
//   name ("red heart" for U+2764).
//
// The file, little-endian throughout:
//   "VELMNAM1"; u32 range count; u32 block count; u32 offset of the blocks'
//   offsets (block count + 1 of them, the last one the end of the entries);
//   the ranges: u32 first, u32 last, u8 prefix length, the prefix;
//   the entries, sorted by key unit by unit, in blocks of 16: u8 key length,
//   the key's UTF-16 units, u8 units of the name shared with the entry
//   before in the block, u8 new bytes, the new bytes (UTF-8). A name is at
//   most 255 bytes: what is shown, then a byte 1 and the search words.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t blockSize = 16;
constexpr size_t longestName = 255;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, separator)) fields.push_back(field);
  return fields;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

uint32_t Hex(const std::string& digits) { return static_cast<uint32_t>(std::stoul(digits, nullptr, 16)); }

std::string HexText(uint32_t c) {
  char buffer[16];
  snprintf(buffer, sizeof buffer, "%04X", c);
  return buffer;
}

std::u16string Units(const std::vector<uint32_t>& codePoints) {
  std::u16string units;
  for (uint32_t c : codePoints) {
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return units;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

struct Range {
  uint32_t first;
  uint32_t last;
  std::string prefix;
};

struct Names {
  std::map<uint32_t, std::string> shown;                // by code point
  std::map<uint32_t, std::vector<std::string>> words;   // search words by code point
  std::map<std::u16string, std::string> sequences;      // emoji sequences
  std::vector<Range> ranges;
};

Names names;

// The ranges' names as the rule for ideographs has them.
std::string RangePrefix(const std::string& label) {
  if (label.rfind("CJK Ideograph", 0) == 0) return "CJK UNIFIED IDEOGRAPH-";
  if (label.rfind("Tangut Ideograph", 0) == 0) return "TANGUT IDEOGRAPH-";
  return "";
}

// A name that ends in "-" and its own code point joins the range of its
// neighbour with the same prefix, or begins one.
bool AddToRange(uint32_t c, const std::string& name) {
  std::string hex = "-" + HexText(c);
  if (name.size() <= hex.size() || name.compare(name.size() - hex.size(), hex.size(), hex) != 0) return false;
  std::string prefix = name.substr(0, name.size() - hex.size() + 1);
  if (!names.ranges.empty() && names.ranges.back().prefix == prefix && names.ranges.back().last + 1 == c) {
    names.ranges.back().last = c;
  } else {
    names.ranges.push_back({c, c, prefix});
  }
  return true;
}

bool ReadUnicodeData(const char* path) {
  std::ifstream in(path);
  std::string line;
  uint32_t rangeFirst = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line, ';');
    if (f.size() < 3) continue;
    uint32_t c = Hex(f[0]);
    const std::string& name = f[1];
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
      rangeFirst = c;
    } else if (name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0) {
      std::string prefix = RangePrefix(name.substr(1));
      if (!prefix.empty()) names.ranges.push_back({rangeFirst, c, prefix});
    } else if (name[0] != '<' && !AddToRange(c, name)) {
      names.shown[c] = name;
    }
  }
  return !names.shown.empty();
}

bool ReadAliases(const char* path) {
  std::ifstream in(path);
  std::string line;
  size_t count = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line, ';');
    if (line.empty() || line[0] == '#' || f.size() < 3) continue;
    uint32_t c = Hex(f[0]);
    if (f[2] == "control" && names.shown.count(c) == 0) {
      names.shown[c] = f[1];
    } else {
      names.words[c].push_back(f[1]);
    }
    ++count;
  }
  return count > 0;
}

// NR1 of the Unicode standard: the syllable's leading consonant, vowel and
// trailing consonant, each by its short name.
bool MakeHangul(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::map<uint32_t, std::string> shortName;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line.substr(0, line.find('#')), ';');
    if (f.size() == 2) shortName[Hex(Trim(f[0]))] = Trim(f[1]);
  }
  if (shortName.size() < 19 + 21 + 27) return false;
  for (uint32_t s = 0; s < 19 * 21 * 28; ++s) {
    uint32_t l = 0x1100 + s / (21 * 28), v = 0x1161 + (s % (21 * 28)) / 28, t = s % 28;
    names.shown[0xAC00 + s] = "HANGUL SYLLABLE " + shortName[l] + shortName[v] + (t == 0 ? "" : shortName[0x11A7 + t]);
  }
  return true;
}

bool ReadEmoji(const char* path) {
  std::ifstream in(path);
  std::string line;
  size_t count = 0;
  while (std::getline(in, line)) {
    size_t semicolon = line.find(';'), hash = line.find('#');
    if (line.empty() || line[0] == '#' || semicolon == std::string::npos || hash == std::string::npos) continue;
    if (Trim(line.substr(semicolon + 1, hash - semicolon - 1)) != "fully-qualified") continue;
    std::vector<uint32_t> codePoints;
    for (const std::string& part : Split(Trim(line.substr(0, semicolon)), ' ')) {
      if (!part.empty()) codePoints.push_back(Hex(part));
    }
    // "# 👍 E0.6 thumbs up": the name follows the emoji and its version.
    std::vector<std::string> after = Split(line.substr(hash + 1), ' ');
    size_t at = 0;
    while (at < after.size() && (after[at].empty() || after[at][0] != 'E')) ++at;
    std::string name;
    for (++at; at < after.size(); ++at) name += (name.empty() ? "" : " ") + after[at];
    if (codePoints.empty() || name.empty()) continue;
    if (codePoints.size() > 1) names.sequences[Units(codePoints)] = name;
    // Its base character is found by the emoji's name too.
    bool single = codePoints.size() == 1 || (codePoints.size() == 2 && codePoints[1] == 0xFE0F);
    if (single && Upper(names.shown[codePoints[0]]) != Upper(name)) names.words[codePoints[0]].push_back(name);
    ++count;
  }
  return count > 0;
}

struct Entry {
  std::u16string key;
  std::string name;
};

std::vector<Entry> Entries() {
  std::vector<Entry> entries;
  for (const auto& [c, shown] : names.shown) {
    std::string name = shown;
    auto words = names.words.find(c);
    if (words != names.words.end()) {
      name += '\x01';
      for (size_t i = 0; i < words->second.size(); ++i) name += (i == 0 ? "" : " ") + words->second[i];
    }
    // Search words that do not fit are left out.
    if (name.size() > longestName) name = name.substr(0, name.rfind(' ', longestName));
    entries.push_back({Units({c}), name});
  }
  for (const auto& [key, name] : names.sequences) entries.push_back({key, name.substr(0, longestName)});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

void Put8(std::string& out, uint32_t value) { out += static_cast<char>(value & 0xFF); }
void Put16(std::string& out, uint32_t value) {
  Put8(out, value);
  Put8(out, value >> 8);
}
void Put32(std::string& out, uint32_t value) {
  Put16(out, value);
  Put16(out, value >> 16);
}

std::string Write(const std::vector<Entry>& entries) {
  std::string ranges;
  for (const Range& range : names.ranges) {
    Put32(ranges, range.first);
    Put32(ranges, range.last);
    Put8(ranges, static_cast<uint32_t>(range.prefix.size()));
    ranges += range.prefix;
  }
  std::string blocks;
  std::vector<uint32_t> offsets;
  std::string before;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (i % blockSize == 0) {
      offsets.push_back(static_cast<uint32_t>(blocks.size()));
      before.clear();
    }
    size_t shared = 0;
    while (shared < before.size() && shared < entry.name.size() && before[shared] == entry.name[shared]) ++shared;
    Put8(blocks, static_cast<uint32_t>(entry.key.size()));
    for (char16_t unit : entry.key) Put16(blocks, unit);
    Put8(blocks, static_cast<uint32_t>(shared));
    Put8(blocks, static_cast<uint32_t>(entry.name.size() - shared));
    blocks += entry.name.substr(shared);
    before = entry.name;
  }
  uint32_t blockCount = static_cast<uint32_t>(offsets.size());
  uint32_t headerSize = 8 + 4 * 3;
  uint32_t entriesStart = headerSize + static_cast<uint32_t>(ranges.size()) + 4 * (blockCount + 1);
  std::string out = "VELMNAM1";
  Put32(out, static_cast<uint32_t>(names.ranges.size()));
  Put32(out, blockCount);
  Put32(out, headerSize + static_cast<uint32_t>(ranges.size()));
  out += ranges;
  for (uint32_t offset : offsets) Put32(out, entriesStart + offset);
  Put32(out, entriesStart + static_cast<uint32_t>(blocks.size()));
  return out + blocks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: velm-names-gen UnicodeData.txt NameAliases.txt Jamo.txt emoji-test.txt OUT\n");
    return 2;
  }
  if (!ReadUnicodeData(argv[1]) || !ReadAliases(argv[2]) || !MakeHangul(argv[3]) || !ReadEmoji(argv[4])) {
    fprintf(stderr, "velm-names-gen: cannot read the Unicode data\n");
    return 1;
  }
  std::vector<Entry> entries = Entries();
  std::string file = Write(entries);
  std::ofstream out(argv[5], std::ios::binary);
  out << file;
  if (!out.flush()) {
    fprintf(stderr, "velm-names-gen: cannot write %s\n", argv[5]);
    return 1;
  }
  size_t words = 0;
  for (const auto& [c, list] : names.words) words += list.size();
  fprintf(stderr, "%zu character names, %zu emoji sequences, %zu ranges, %zu search words: %zu bytes\n",
          names.shown.size(), names.sequences.size(), names.ranges.size(), words, file.size());
  return 0;
}
