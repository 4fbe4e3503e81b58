// Which languages the shipped configuration can write: for each language
// of the table below, every letter of its alphabet (CLDR's exemplar
// characters, from Debian's unicode-cldr-core, in both cases) must be a key
// of its keyboard or the result of a shipped sequence typed with those keys.
// The test prints the coverage table the guide shows.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "shipped_tree.h"
#include "support/program.h"

namespace {

using CodePoints = std::u32string;

enum class Script { Latin, Greek, Cyrillic };

struct Language {
  const char* code;  // CLDR's file name, or empty for the list below
  const char* name;
  Script script;
};

// The European Union's 24 languages, then others written in these scripts.
// Not here: languages whose alphabets hold letters no sequence types yet,
// the modifier letters ʻ and ʼ (Hawaiian, Breton), and the Cyrillic letters
// outside the Russian keyboard (Ukrainian, Belarusian, Serbian,
// Macedonian), which their own keyboards have.
const Language languages[] = {
    {"bg", "Bulgarian", Script::Cyrillic}, {"hr", "Croatian", Script::Latin},
    {"cs", "Czech", Script::Latin},        {"da", "Danish", Script::Latin},
    {"nl", "Dutch", Script::Latin},        {"en", "English", Script::Latin},
    {"et", "Estonian", Script::Latin},     {"fi", "Finnish", Script::Latin},
    {"fr", "French", Script::Latin},       {"de", "German", Script::Latin},
    {"el", "Greek", Script::Greek},        {"hu", "Hungarian", Script::Latin},
    {"ga", "Irish", Script::Latin},        {"it", "Italian", Script::Latin},
    {"lv", "Latvian", Script::Latin},      {"lt", "Lithuanian", Script::Latin},
    {"mt", "Maltese", Script::Latin},      {"pl", "Polish", Script::Latin},
    {"pt", "Portuguese", Script::Latin},   {"ro", "Romanian", Script::Latin},
    {"sk", "Slovak", Script::Latin},       {"sl", "Slovenian", Script::Latin},
    {"es", "Spanish", Script::Latin},      {"sv", "Swedish", Script::Latin},
    {"tr", "Turkish", Script::Latin},      {"az", "Azerbaijani", Script::Latin},
    {"vi", "Vietnamese", Script::Latin},   {"is", "Icelandic", Script::Latin},
    {"cy", "Welsh", Script::Latin},        {"eo", "Esperanto", Script::Latin},
    {"", "Pinyin (tones)", Script::Latin}, {"se", "Northern Sami", Script::Latin},
    {"no", "Norwegian", Script::Latin},    {"fo", "Faroese", Script::Latin},
    {"sq", "Albanian", Script::Latin},     {"ca", "Catalan", Script::Latin},
    {"eu", "Basque", Script::Latin},       {"gl", "Galician", Script::Latin},
    {"lb", "Luxembourgish", Script::Latin}, {"ku", "Kurdish", Script::Latin},
    {"tk", "Turkmen", Script::Latin},      {"mi", "Maori", Script::Latin},
    {"sr_Latn", "Serbian (Latin)", Script::Latin}, {"ru", "Russian", Script::Cyrillic},
};

// Hanyu Pinyin's letters with tone marks, as the Scheme for the Chinese
// Phonetic Alphabet (1958) writes them, with ü and ê; CLDR has no alphabet
// for Pinyin.
const char32_t pinyin[] = U"a ā á ǎ à e ē é ě è ê i ī í ǐ ì o ō ó ǒ ò u ū ú ǔ ù ü ǖ ǘ ǚ ǜ";

std::string Utf8(const CodePoints& text) {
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

CodePoints Decode(const std::string& text) {
  CodePoints out;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    out += c;
    i += static_cast<size_t>(length);
  }
  return out;
}

// The main exemplar set of a CLDR locale: its items, each one letter or a
// run of letters the language writes as one ({ch}).
std::vector<CodePoints> Exemplars(const std::string& code) {
  std::ifstream in(std::string(VELM_CLDR_MAIN) + "/" + code + ".xml");
  std::stringstream whole;
  whole << in.rdbuf();
  std::string xml = whole.str();
  const std::string tag = "<exemplarCharacters>";
  size_t start = xml.find(tag);
  EXPECT_NE(start, std::string::npos) << code;
  if (start == std::string::npos) return {};
  start += tag.size();
  std::string set = xml.substr(start, xml.find("</exemplarCharacters>", start) - start);
  std::vector<CodePoints> items;
  CodePoints body = Decode(set.substr(1, set.size() - 2));
  CodePoints item;
  bool braced = false;
  for (size_t i = 0; i < body.size(); ++i) {
    char32_t c = body[i];
    if (c == U'\\' && i + 5 < body.size() && body[i + 1] == U'u') {
      item += static_cast<char32_t>(std::stoul(Utf8(body.substr(i + 2, 4)), nullptr, 16));
      i += 5;
    } else if (c == U'{') {
      braced = true;
    } else if (c == U'}') {
      braced = false;
    } else if (c == U' ' && !braced) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Simple upper-case mappings of UnicodeData.txt (Debian's unicode-data),
// and the combining marks.
std::map<char32_t, char32_t> UpperCase(std::set<char32_t>& marks) {
  std::ifstream in(VELM_UNICODE_DATA);
  std::map<char32_t, char32_t> upper;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ';')) fields.push_back(field);
    if (fields.size() > 2 && fields[2] == "Mn") marks.insert(static_cast<char32_t>(std::stoul(fields[0], nullptr, 16)));
    if (fields.size() > 12 && !fields[12].empty()) {
      upper[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] =
          static_cast<char32_t>(std::stoul(fields[12], nullptr, 16));
    }
  }
  return upper;
}

// The characters on the keyboard of a script: the US keyboard's for Latin,
// and the letters of the Greek and the Russian layout besides.
bool OnKeyboard(char32_t c, Script script) {
  if (c >= 0x20 && c < 0x7F) return true;
  if (script == Script::Greek) return (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x3B1 && c <= 0x3C9);
  if (script == Script::Cyrillic) return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
  return false;
}

class CoverageTest : public ShippedTreeTest {
 protected:
  // Every result whose keys are all on the script's keyboard.
  std::set<CodePoints> Typable(Script script) {
    std::set<CodePoints> results;
    struct Step {
      const TrieEdge* edge;
      CodePoints keys;
    };
    std::vector<Step> stack = {{&table.root, {}}};
    while (!stack.empty()) {
      Step step = stack.back();
      stack.pop_back();
      if (step.edge->isLeaf) {
        ResultSpan span = ResultAt(table, step.edge->target);
        std::u16string units(table.pool.start + span.offset, table.pool.start + span.offset + span.length);
        results.insert(Decode(sim::Utf8(units)));
        continue;
      }
      Continuations next = ContinuationsOf(table, *step.edge);
      for (uint64_t i = 0; i < next.count; ++i) {
        const TrieEdge& edge = next.first[i];
        // Keys are units; a surrogate is no key of these keyboards.
        if (!OnKeyboard(edge.unit, script)) continue;
        stack.push_back({&edge, step.keys + static_cast<char32_t>(edge.unit)});
      }
    }
    return results;
  }

};

TEST_F(CoverageTest, EveryLetterOfEveryLanguageOfTheTableCanBeTyped) {
  std::set<char32_t> marks;
  std::map<char32_t, char32_t> upper = UpperCase(marks);
  std::map<Script, std::set<CodePoints>> typable;
  for (Script script : {Script::Latin, Script::Greek, Script::Cyrillic}) typable[script] = Typable(script);
  std::ifstream guideFile(std::string(VELM_SOURCE_DIR) + "/package/GUIDE.txt");
  std::stringstream guide;
  guide << guideFile.rdbuf();
  std::printf("| Language | Letters | Typed with a sequence |\n|---|---|---|\n");
  for (const Language& language : languages) {
    std::vector<CodePoints> items;
    if (*language.code == 0) {
      CodePoints letters = pinyin;
      for (char32_t c : letters) {
        if (c != U' ') items.push_back(CodePoints(1, c));
      }
    } else {
      items = Exemplars(language.code);
    }
    // Both cases; a run written as one is typed letter by letter. Marks
    // put on a letter for stress only (Dutch íj́) are no letters.
    std::set<char32_t> letters;
    for (const CodePoints& item : items) {
      for (char32_t c : item) {
        if (marks.count(c)) continue;
        letters.insert(c);
        if (upper.count(c)) letters.insert(upper[c]);
      }
    }
    std::string composed, missing;
    for (char32_t c : letters) {
      if (OnKeyboard(c, language.script)) continue;
      if (typable[language.script].count(CodePoints(1, c))) {
        composed += Utf8(CodePoints(1, c));
      } else {
        missing += Utf8(CodePoints(1, c)) + " ";
      }
    }
    std::string row = "| " + std::string(language.name) + " | " + std::to_string(letters.size()) + " | " + composed + " |";
    std::printf("%s\n", row.c_str());
    EXPECT_NE(guide.str().find(row + "\n"), std::string::npos) << "the guide's coverage table lacks the row " << row;
    EXPECT_EQ(missing, "") << language.name << ": no sequence types these letters";
  }
  EXPECT_GE(sizeof languages / sizeof languages[0], 40u);
}

}  // namespace

namespace {

// The result of the sequence these keys type, or "<none>".
std::u16string Typed(const ComposeTable& table, const std::u16string& keys) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : keys) {
    edge = FollowEdge(table, *edge, unit);
    if (edge == nullptr) return u"<none>";
  }
  if (!edge->isLeaf) return u"<none>";
  ResultSpan span = ResultAt(table, edge->target);
  return std::u16string(table.pool.start + span.offset, table.pool.start + span.offset + span.length);
}

// Every fully-qualified emoji of emoji-test.txt is the result of a sequence
// of its name between colons.
TEST_F(CoverageTest, EveryEmojiHasItsNameBetweenColons) {
  std::set<CodePoints> named;
  struct Step {
    const TrieEdge* edge;
    std::u16string keys;
  };
  std::vector<Step> steps = {{&table.root, u""}};
  while (!steps.empty()) {
    Step step = steps.back();
    steps.pop_back();
    if (step.edge->isLeaf) {
      if (step.keys.size() > 2 && step.keys.front() == u':' && step.keys.back() == u':') {
        ResultSpan span = ResultAt(table, step.edge->target);
        named.insert(Decode(sim::Utf8(std::u16string(table.pool.start + span.offset,
                                                     table.pool.start + span.offset + span.length))));
      }
      continue;
    }
    Continuations next = ContinuationsOf(table, *step.edge);
    for (uint64_t i = 0; i < next.count; ++i) {
      steps.push_back({next.first + i, step.keys + static_cast<char16_t>(next.first[i].unit)});
    }
  }
  std::ifstream in(VELM_EMOJI_TEST);
  std::string line;
  uint64_t emoji = 0;
  while (std::getline(in, line)) {
    size_t semicolon = line.find(';');
    if (line.empty() || line[0] == '#' || line.find("; fully-qualified", semicolon) == std::string::npos) continue;
    CodePoints points;
    std::stringstream digits(line.substr(0, semicolon));
    std::string part;
    while (digits >> part) points += static_cast<char32_t>(std::stoul(part, nullptr, 16));
    ++emoji;
    EXPECT_TRUE(named.count(points)) << line;
  }
  EXPECT_GE(emoji, 3600u);
  struct Case {
    std::u16string keys;
    std::u16string emoji;
  } cases[] = {
      {u":thumbs_up:", u"\U0001F44D"},
      {u":grinning_face:", u"\U0001F600"},
      {u":flag_germany:", u"\U0001F1E9\U0001F1EA"},
      {u":keycap_number_sign:", u"#\uFE0F\u20E3"},
      {u":flag_cote_d_ivoire:", u"\U0001F1E8\U0001F1EE"},
      {u":red_heart:", u"\u2764\uFE0F"},
  };
  for (const Case& c : cases) EXPECT_EQ(sim::Utf8(Typed(table, c.keys)), sim::Utf8(c.emoji)) << sim::Utf8(c.keys);
}

}  // namespace
