// The generated keysym table and the computed keysym forms, against
// libxkbcommon itself: the Linux and the Windows converter both read keysyms
// through keysyms.h alone, so whatever differs from the library here would
// make VELM's conversion differ from what X11 users get.
#include "keysyms.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keysym_table.h"

namespace {

uint32_t LibraryKeysym(const std::string& name) { return xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS); }

// Compares KeysymFromName with the library for each name; a mismatch names
// the first few offenders rather than flooding the output.
void ExpectNamesAgree(const std::vector<std::string>& names, const char* what) {
  size_t mismatches = 0;
  for (const std::string& name : names) {
    uint32_t ours = KeysymFromName(name.c_str());
    uint32_t theirs = LibraryKeysym(name);
    if (ours == theirs) continue;
    if (++mismatches <= 10) ADD_FAILURE() << what << ": \"" << name << "\" gives 0x" << std::hex << ours << ", libxkbcommon 0x" << theirs;
  }
  EXPECT_EQ(mismatches, 0u) << what << ": " << names.size() << " names compared";
}

std::string Hex(const char* format, uint32_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

TEST(KeysymTable, EveryNameIsTheKeysymLibxkbcommonGivesIt) {
  ASSERT_GT(kKeysymNameCount, 2000u) << "the header of libxkbcommon 1.5 has over 2,500 names";
  for (size_t i = 0; i < kKeysymNameCount; ++i) {
    const KeysymName& entry = kKeysymNames[i];
    EXPECT_EQ(entry.keysym, LibraryKeysym(entry.name)) << entry.name;
    EXPECT_EQ(KeysymFromName(entry.name), entry.keysym) << entry.name;
    // The lookup is a binary search by strcmp.
    if (i > 0) {
      EXPECT_LT(std::strcmp(kKeysymNames[i - 1].name, entry.name), 0) << entry.name;
    }
  }
}

// From the other side: the name libxkbcommon prints for each keysym of the
// table is a name of the table too, so none went missing on the way.
TEST(KeysymTable, HoldsTheCanonicalNameOfEachOfItsKeysyms) {
  for (size_t i = 0; i < kKeysymNameCount; ++i) {
    char name[64];
    ASSERT_GT(xkb_keysym_get_name(kKeysymNames[i].keysym, name, sizeof name), 0);
    EXPECT_EQ(KeysymFromName(name), kKeysymNames[i].keysym) << name << " (for " << kKeysymNames[i].name << ")";
  }
}

TEST(KeysymTable, EveryCharacterIsTheOneLibxkbcommonGives) {
  ASSERT_GT(kKeysymCharacterCount, 900u);
  for (size_t i = 0; i < kKeysymCharacterCount; ++i) {
    const KeysymCharacter& entry = kKeysymCharacters[i];
    EXPECT_EQ(entry.character, xkb_keysym_to_utf32(entry.keysym)) << std::hex << entry.keysym;
    EXPECT_NE(entry.character, 0u) << std::hex << entry.keysym;
    if (i > 0) {
      EXPECT_LT(kKeysymCharacters[i - 1].keysym, entry.keysym);
    }
  }
}

// Every keysym up to past the Unicode block, the vendor block of XF86 keys,
// and a sample of the rest of the 32-bit space: the table below 0x10000 and
// the computed Unicode block must be all there is.
TEST(Keysyms, EveryKeysymTypesTheCharacterLibxkbcommonGives) {
  std::vector<uint32_t> keysyms;
  for (uint32_t k = 0; k <= 0x0120FFFF; ++k) keysyms.push_back(k);
  for (uint32_t k = 0x10080000; k <= 0x1008FFFF; ++k) keysyms.push_back(k);
  for (uint64_t k = 0x01210000; k <= 0xFFFFFFFF; k += 4093) keysyms.push_back(uint32_t(k));
  keysyms.push_back(0xFFFFFFFF);
  size_t mismatches = 0;
  for (uint32_t k : keysyms) {
    uint32_t ours = KeysymToUtf32(k), theirs = xkb_keysym_to_utf32(k);
    if (ours != theirs && ++mismatches <= 10)
      ADD_FAILURE() << "keysym 0x" << std::hex << k << ": 0x" << ours << ", libxkbcommon 0x" << theirs;
  }
  EXPECT_EQ(mismatches, 0u) << keysyms.size() << " keysyms compared";
}

// "U" with every code point and past the end, in capitals, small letters
// and with leading zeros up to and beyond eight digits; "0x" with every
// keysym up to 0x1FFFF and the limits of eight digits.
TEST(Keysyms, NumericNamesAgreeWithLibxkbcommon) {
  std::vector<std::string> names;
  for (uint32_t c = 0; c <= 0x110100; ++c) {
    names.push_back(Hex("U%X", c));
    names.push_back(Hex("U%x", c));
  }
  for (uint32_t c : {0x20u, 0x41u, 0x7Eu, 0xA0u, 0x100u, 0x20ACu, 0xD800u, 0x1F600u, 0x10FFFFu}) {
    for (const char* format : {"U%04X", "U%06X", "U%07X", "U%08X", "U%09X", "U%012X"}) names.push_back(Hex(format, c));
  }
  for (uint32_t k = 0; k <= 0x1FFFF; ++k) names.push_back(Hex("0x%x", k));
  for (const char* format : {"0x%08x", "0x%09x", "0x%X", "0X%x"}) {
    for (uint32_t k : {0x41u, 0xFF20u, 0x1008FF14u, 0x1FFFFFFFu, 0xFFFFFFFFu}) names.push_back(Hex(format, k));
  }
  ExpectNamesAgree(names, "numeric names");
}

// The shapes a hand-written Compose file may hold between < and >.
TEST(Keysyms, NamesOfEveryShapeAgreeWithLibxkbcommon) {
  std::vector<std::string> names = {
      "",  "U", "u41", "U+41", "U-41", "U 41", " U41", "U\v41", "U\r41", "U0x41", "U0X41", "Ug", "U41g", "UA", "Ua",
      "Udead", "U100000041", "UFFFFFFFF", "0x", "0x0x41", "0xZZ", "0x+41", "0x-1", "0x 41", "0x41g", "0x100000041",
      "Multi_key", "multi_key", "MULTI_KEY", "SunCompose", "NoSymbol", "XF86AudioPlay", "XF86_AudioPlay",
      "XF86__AudioPlay", "XF86_", "XF86", "XF86_U41", "XF86_0x41", "XF86_XF86_AudioPlay", "XF86__Switch_VT_1",
      "XF86_Switch_VT_1", "XF86Switch_VT_1", "dead_acute", "Dead_acute", "eacute", "Eacute", "EuroSign", "KP_1",
      "KP_Space", "Greek_alpha", "Ukrainian_ie", "Uacute", std::string(300, 'a'), "XF86" + std::string(300, '_') + "AudioPlay",
  };
  ExpectNamesAgree(names, "names of every shape");
}

// Random names from pieces that mean something to one form or another, so
// that mixtures no one thought of are compared too. The seed is fixed: a
// failure comes back on the next run.
TEST(Keysyms, RandomNamesAgreeWithLibxkbcommon) {
  const char* const pieces[] = {"U", "u", "0", "x", "X", "1", "F", "f", "a", "9", "_", "+", "-", " ", "\t",
                                "XF86", "XF86_", "Audio", "Play", "Multi_key", "acute", "dead_", "KP_", "g", "00000"};
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1), count(1, 6);
  std::vector<std::string> names;
  for (int i = 0; i < 200000; ++i) {
    std::string name;
    for (size_t n = count(random); n > 0; --n) name += pieces[piece(random)];
    names.push_back(name);
  }
  ExpectNamesAgree(names, "random names");
}

}  // namespace
