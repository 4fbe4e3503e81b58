// The converter against a table of Compose files, written from the Compose
// file format: strings and their escapes, results given as keysyms, keysym
// names of every form, modifiers, the rules by which a later sequence
// replaces an earlier one, line ends, encodings and includes, friendly and
// hostile. Where libxkbcommon can read the same file, every sequence the
// converter keeps must compose on it to the same result.
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "compose_import.h"
#include "system.h"

namespace {

using namespace std::string_literals;

// "@" in a case stands for the folder its files are written to.
std::string Expand(const std::string& text, const std::string& dir) {
  // Each @ in the text becomes the folder, with no way to write a literal @, so a case must not
  // need one. The loop runs over the length of the string, which lets NUL bytes through. For a
  // folder /tmp/velm-cases-abc123, "@/Compose:2:" becomes "/tmp/velm-cases-abc123/Compose:2:".
  std::string out;
  for (char c : text) out += c == '@' ? dir : std::string(1, c);
  return out;
}

struct ConverterCase {
  // Held as std::string because several texts contain NUL bytes. Their literals carry the s
  // suffix, without which the text would end at the first NUL. A file named locale is the one that
  // %L stands for.
  const char* name;
  // The first file is converted; the others are there to be included.
  std::vector<std::pair<std::string, std::string>> files;
  // A line that cannot be used is skipped and the conversion still succeeds; a file in the wrong
  // encoding or an include that cannot be followed makes the whole conversion fail.
  bool ok;
  const char* counts;     // as the header line gives them
  const char* sequences;  // the velmrc after its header line
  // Compared in every case, so an empty string demands an empty report. Messages come in the order
  // in which the lines are read, and one line can give two: skipped for its own key, then
  // replacing a shorter sequence before it.
  std::string report;
  // libxkbcommon reads the first file alike (no includes, no CR line ends,
  // keys that the characters they type name).
  bool sameOnLibxkbcommon;
  bool noHome = false;  // %H stands for nothing, else for the folder
};

// Sequences are matched by the characters typed, so KP_1 4 replaces 1 4. A later line wins over an
// equal one with another result, or over one that is its beginning, but a later line that is
// itself the beginning of an earlier one is dropped: b b replaces b, and a further b then falls to
// b b. In the %L case the set becomes an include line, the file's own sequences alone are written
// out, and what happens purely within the set goes unreported, such as its second c c.
const ConverterCase kCases[] = {
    {"strings and their escapes",
     {{"Compose",
       "<Multi_key> <e> <apostrophe> : \"é\"\n"
       "<Multi_key> <q> <q> : \"\\\"quoted\\\"\"\n"
       "<Multi_key> <b> <s> : \"\\\\\"\n"
       "<Multi_key> <o> <c> : \"\\303\\251\"\n"
       "<Multi_key> <h> <x> : \"\\xC3\\xA9\"\n"
       "<Multi_key> <h> <y> : \"\\x41\\x4a\"\n"
       "<Multi_key> <u> <e> : \"\\q\"\n"
       "<Multi_key> <t> <b> : \"\\t\"\n"
       "<Multi_key> <l> <g> : \"a long result, with a comma; and a semicolon\"\n"
       "<Multi_key> <q> <a> : \"'\\\">\"\n"}},
     true,
     "10 kept, 0 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"e'\" : \"é\";\n"
     "+ \"qq\" : '\"quoted\"';\n"
     "+ \"bs\" : \"\\\";\n"
     "+ \"oc\" : \"é\";\n"
     "+ \"hx\" : \"é\";\n"
     "+ \"hy\" : \"AJ\";\n"
     "+ \"ue\" : \"q\";\n"
     "+ \"tb\" : \"t\";\n"
     "+ \"lg\" : \"a long result, with a comma; and a semicolon\";\n"
     "+ \"qa\" : \"'\" 22 \">\";\n",
     "",
     true},
    {"results given as keysyms",
     {{"Compose",
       "<Multi_key> <e> <e> : eacute\n"
       "<Multi_key> <e> <f> : \"é\" Eacute\n"
       "<Multi_key> <e> <g> : U20AC\n"
       "<Multi_key> <e> <h> : VoidSymbol\n"
       "<Multi_key> <e> <i> : nosuch\n"
       "<Multi_key> <e> <j> : \"\"\n"}},
     true,
     "3 kept, 3 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"ee\" : \"é\";\n"
     "+ \"ef\" : \"é\";\n"
     "+ \"eg\" : \"€\";\n",
     "@/Compose:4: skipped: the result keysym VoidSymbol has no character\n"
     "@/Compose:5: skipped: unknown keysym nosuch\n"
     "@/Compose:6: skipped: empty result\n",
     true},
    {"strings that cannot be results",
     {{"Compose",
       "<Multi_key> <s> <a> : \"\\351\"\n"
       "<Multi_key> <s> <b> : \"\\x\"\n"
       "<Multi_key> <s> <c> : \"\\000\"\n"
       "<Multi_key> <s> <d> : \"a\0b\"\n"
       "<Multi_key> <s> <e> : \"\\777\"\n"
       "<Multi_key> <s> <f> : \"open\n"
       "<Multi_key> <s> <g> : \"x\" \"y\"\n"
       "<Multi_key> <s> <h>  \"x\"\n"
       "<Multi_key> <s> <i> :\n"
       "<Multi_key> <s> <j> : \"x\" \0\n"
       "<Multi_key> \0 <s> <k> : \"x\"\n"
       "<Multi_key> <s> <l> : \"ok\"\n"s}},
     true,
     "1 kept, 11 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"sl\" : \"ok\";\n",
     "@/Compose:1: skipped: the result is not valid UTF-8\n"
     "@/Compose:2: skipped: hexadecimal escape without digits\n"
     "@/Compose:3: skipped: NUL byte in a string\n"
     "@/Compose:4: skipped: NUL byte in a string\n"
     "@/Compose:5: skipped: octal escape above 377\n"
     "@/Compose:6: skipped: unterminated string\n"
     "@/Compose:7: skipped: unexpected text after the result\n"
     "@/Compose:8: skipped: unexpected character '\"' on the left side\n"
     "@/Compose:9: skipped: missing result\n"
     "@/Compose:10: skipped: unexpected text after the result\n"
     "@/Compose:11: skipped: unexpected byte 0x00 on the left side\n",
     false},
    {"keysym names on the left side",
     {{"Compose",
       "<Multi_key> <eacute> <e> : \"1\"\n"
       "<Multi_key> <U00E9> <f> : \"2\"\n"
       "<Multi_key> <0x61> <0x7a> : \"3\"\n"
       "<Multi_key> <KP_1> <KP_2> : \"4\"\n"
       "<Multi_key> <U1F600> <s> : \"5\"\n"
       "<Multi_key> <nosuchkey> <a> : \"6\"\n"
       "<Multi_key> <a\0junk> : \"7\"\n"
       "<Multi_key> <a b> : \"8\"\n"
       "<Multi_key> <> : \"9\"\n"
       "<Multi_key> <a : \"10\"\n"
       "<Multi_key> <F1> <a> : \"11\"\n"
       "<Multi_key> <dead_acute> <e> : \"12\"\n"
       "<Multi_key> <Return> : \"13\"\n"
       "<dead_acute> <e> : \"14\"\n"
       "<Multi_key> : \"15\"\n"
       "<Multi_key> <l> <o> <n> <g> <e> <s> <t> <o> <n> : \"16\"\n"
       "<Multi_key> <t> <o> <o> <l> <o> <n> <g> <n> <o> <w> : \"17\"\n"
       "<Multi_key> <a\x01> : \"18\"\n"s}},
     true,
     "6 kept, 12 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"ée\" : \"1\";\n"
     "+ \"éf\" : \"2\";\n"
     "+ \"az\" : \"3\";\n"
     "+ \"12\" : \"4\";\n"
     "+ \"😀s\" : \"5\";\n"
     "+ \"longeston\" : \"16\";\n",
     "@/Compose:6: skipped: unknown keysym <nosuchkey>\n"
     "@/Compose:7: skipped: NUL byte in the keysym name <a\\x00junk>\n"
     "@/Compose:8: skipped: bad keysym name <a b>\n"
     "@/Compose:9: skipped: bad keysym name <>\n"
     "@/Compose:10: skipped: unterminated keysym name\n"
     "@/Compose:11: skipped: <F1> types no character\n"
     "@/Compose:12: skipped: <dead_acute> types no character\n"
     "@/Compose:13: skipped: <Return> types no character\n"
     "@/Compose:14: skipped: begins with <dead_acute>, not <Multi_key>\n"
     "@/Compose:15: skipped: no key after <Multi_key>\n"
     "@/Compose:17: skipped: more than 10 keys\n"
     "@/Compose:18: skipped: unknown keysym <a\\x01>\n",
     false},
    {"modifiers are read and ignored",
     {{"Compose",
       "Shift <Multi_key> <b> : \"1\"\n"
       "<Multi_key> ~Ctrl <d> : \"2\"\n"
       "!Shift <Multi_key> <e> : \"3\"\n"
       "None <Multi_key> <f> : \"4\"\n"
       "Ctrl Shift <Multi_key> <g> : \"5\"\n"
       "! ~Alt Meta <Multi_key> <h> : \"6\"\n"
       "<Multi_key> ~ Lock <i> : \"7\"\n"
       "~ <Multi_key> <j> : \"8\"\n"
       "Super <Multi_key> <k> : \"9\"\n"}},
     true,
     "7 kept, 2 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"b\" : \"1\";\n"
     "+ \"d\" : \"2\";\n"
     "+ \"e\" : \"3\";\n"
     "+ \"f\" : \"4\";\n"
     "+ \"g\" : \"5\";\n"
     "+ \"h\" : \"6\";\n"
     "+ \"i\" : \"7\";\n",
     "@/Compose:8: skipped: expected a modifier after ~\n"
     "@/Compose:9: skipped: unexpected word Super on the left side\n",
     true},
    {"the last definition wins",
     {{"Compose",
       "<Multi_key> <a> <a> : \"1\"\n"             // 1 replaced by 2
       "<Multi_key> <a> <a> : \"2\"\n"             // 2
       "<Multi_key> <a> <a> : \"2\"\n"             // 3 the same again
       "<Multi_key> <b> : \"3\"\n"                 // 4 replaced by 5
       "<Multi_key> <b> <b> : \"4\"\n"             // 5
       "<Multi_key> <b> : \"5\"\n"                 // 6 begins 5
       "<Multi_key> <c> <c> <c> : \"6\"\n"         // 7
       "<Multi_key> <c> <d> : \"7\"\n"             // 8
       "<Multi_key> <c> : \"8\"\n"                 // 9 begins 7 and 8
       "<Multi_key> <e> : \"9\"\n"                 // 10 replaced by 11
       "<Multi_key> <e> <F1> : \"10\"\n"           // 11 untypable, yet it replaces
       "<Multi_key> <f> <F2> : \"11\"\n"           // 12 untypable
       "<Multi_key> <f> : \"12\"\n"                // 13 begins 12
       "<Multi_key> <g> <g> : \"13\"\n"            // 14 replaced by 15
       "<Multi_key> <g> <g> <F3> : \"14\"\n"}},    // 15 untypable
     true,
     "4 kept, 3 skipped, 4 dropped, 4 replaced",
     ":5D;\n"
     "+ \"aa\" : \"2\";\n"
     "+ \"bb\" : \"4\";\n"
     "+ \"ccc\" : \"6\";\n"
     "+ \"cd\" : \"7\";\n",
     "@/Compose:2: replaces @/Compose:1: same sequence\n"
     "@/Compose:3: dropped: same sequence and result as @/Compose:2\n"
     "@/Compose:5: replaces @/Compose:4: the beginning of this sequence\n"
     "@/Compose:6: dropped: the beginning of @/Compose:5\n"
     "@/Compose:9: dropped: the beginning of @/Compose:7\n"
     "@/Compose:11: skipped: <F1> types no character\n"
     "@/Compose:11: replaces @/Compose:10: the beginning of this sequence\n"
     "@/Compose:12: skipped: <F2> types no character\n"
     "@/Compose:13: dropped: the beginning of @/Compose:12\n"
     "@/Compose:15: skipped: <F3> types no character\n"
     "@/Compose:15: replaces @/Compose:14: the beginning of this sequence\n",
     true},
    {"two keys that type one character",
     {{"Compose",
       "<Multi_key> <1> <2> : \"½\"\n"
       "<Multi_key> <KP_1> <KP_2> : \"½\"\n"
       "<Multi_key> <1> <4> : \"¼\"\n"
       "<Multi_key> <KP_1> <4> : \"x\"\n"
       "<Multi_key> <plus> <minus> : \"±\"\n"
       "<Multi_key> <KP_Add> <minus> <minus> : \"y\"\n"
       "<Multi_key> <KP_Add> <KP_Add> <KP_Add> : \"z\"\n"
       "<Multi_key> <plus> <plus> : \"#\"\n"}},
     true,
     "4 kept, 0 skipped, 2 dropped, 2 replaced",
     ":5D;\n"
     "+ \"12\" : \"½\";\n"
     "+ \"14\" : \"x\";\n"
     "+ \"+--\" : \"y\";\n"
     "+ \"+++\" : \"z\";\n",
     "@/Compose:2: dropped: same sequence and result as @/Compose:1\n"
     "@/Compose:4: replaces @/Compose:3: same sequence\n"
     "@/Compose:6: replaces @/Compose:5: the beginning of this sequence\n"
     "@/Compose:8: dropped: the beginning of @/Compose:7\n",
     false},
    {"CR, LF and CR LF end lines",
     {{"Compose",
       "<Multi_key> <a> <a> : \"1\"\r<Multi_key> <b> <b> : \"2\"\r\n<Multi_key> <c> <c> : \"3\"\n"
       "<Multi_key> <nosuch> : \"4\"\r\r<Multi_key> <d> <d> : \"5\" # the last line"}},
     true,
     "4 kept, 1 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"aa\" : \"1\";\n"
     "+ \"bb\" : \"2\";\n"
     "+ \"cc\" : \"3\";\n"
     "+ \"dd\" : \"5\";  # the last line\n",
     "@/Compose:4: skipped: unknown keysym <nosuch>\n",
     false},
    {"comments",
     {{"Compose",
       "# a comment line\n"
       "   # an indented one\n"
       "<Multi_key> <a> <a> : \"#\" # a hash as the result\n"
       "<Multi_key> <b> <b> : \"x\"#no space\n"
       "<Multi_key> <c> <c> : \"y\" ccedilla # a keysym, then a comment\n"
       "<Multi_key> <d> <d> : \"z\" # a control \x01 byte\n"}},
     true,
     "4 kept, 0 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"aa\" : \"#\";  # a hash as the result\n"
     "+ \"bb\" : \"x\";  # no space\n"
     "+ \"cc\" : \"y\";  # a keysym, then a comment\n"
     "+ \"dd\" : \"z\";  # a control   byte\n",
     "",
     true},
    {"UTF-16, little-endian, with a byte-order mark",
     {{"Compose", "\xFF\xFE<\0M\0"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-16 (little-endian), not UTF-8\n", false},
    {"UTF-16, big-endian, with a byte-order mark",
     {{"Compose", "\xFE\xFF\0<\0M"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-16 (big-endian), not UTF-8\n", false},
    {"UTF-32, little-endian, with a byte-order mark",
     {{"Compose", "\xFF\xFE\0\0<\0\0\0"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-32 (little-endian), not UTF-8\n", false},
    {"UTF-32, big-endian, with a byte-order mark",
     {{"Compose", "\0\0\xFE\xFF\0\0\0<"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-32 (big-endian), not UTF-8\n", false},
    {"UTF-16, little-endian, without a byte-order mark",
     {{"Compose", "<\0M\0"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-16 (little-endian), not UTF-8\n", false},
    {"UTF-16, big-endian, without a byte-order mark",
     {{"Compose", "\0<\0M"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-16 (big-endian), not UTF-8\n", false},
    {"UTF-32, little-endian, without a byte-order mark",
     {{"Compose", "<\0\0\0M\0\0\0"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-32 (little-endian), not UTF-8\n", false},
    {"UTF-32, big-endian, without a byte-order mark",
     {{"Compose", "\0\0\0<\0\0\0M"s}},
     false, nullptr, nullptr,
     "velm-import: cannot read @/Compose: it is in UTF-32 (big-endian), not UTF-8\n", false},
    {"an included file in UTF-16",
     {{"Compose", "<Multi_key> <a> <a> : \"1\"\ninclude \"%S/wide\"\n"}, {"wide", "\xFF\xFE<\0M\0"s}},
     false, nullptr, nullptr,
     "@/Compose:2: cannot include @/wide: it is in UTF-16 (little-endian), not UTF-8\n", false},
    {"includes are read in place, through %S, %H and %%",
     {{"Compose",
       "<Multi_key> <a> <a> : \"1\"\n"
       "include \"%S/extra\" # a comment\n"
       "<Multi_key> <c> <c> : \"3\"\n"
       "include \"%H/100%%\"\n"},
      {"extra", "<Multi_key> <a> <a> : \"2\"\n<Multi_key> <b> <b> : \"b\"\n"},
      {"100%", "<Multi_key> <c> <c> : \"4\"\n"}},
     true,
     "3 kept, 0 skipped, 0 dropped, 2 replaced",
     ":5D;\n"
     "+ \"aa\" : \"2\";\n"
     "+ \"bb\" : \"b\";\n"
     "+ \"cc\" : \"4\";\n",
     "@/extra:1: replaces @/Compose:1: same sequence\n"
     "@/100%:1: replaces @/Compose:3: same sequence\n",
     false},
    {"an include path is taken as written",
     {{"Compose", "include \"@/C:\\Users\\me\\extra.XCompose\"\ninclude \"@/\\x41\\n\"\n"},
      {"C:\\Users\\me\\extra.XCompose", "<Multi_key> <a> <a> : \"1\"\n"},
      {"\\x41\\n", "<Multi_key> <b> <b> : \"2\"\n"}},
     true,
     "2 kept, 0 skipped, 0 dropped, 0 replaced",
     ":5D;\n"
     "+ \"aa\" : \"1\";\n"
     "+ \"bb\" : \"2\";\n",
     "",
     false},
    {"a file included twice, one after the other, is no cycle",
     {{"Compose", "include \"%S/twice\"\ninclude \"%S/twice\"\n"}, {"twice", "<Multi_key> <a> <a> : \"1\"\n"}},
     true,
     "1 kept, 0 skipped, 1 dropped, 0 replaced",
     ":5D;\n"
     "+ \"aa\" : \"1\";\n",
     "@/twice:1: dropped: same sequence and result as @/twice:1\n",
     false},
    {"a file that includes itself",
     {{"Compose", "<Multi_key> <a> <a> : \"1\"\ninclude \"%S/Compose\"\n"}},
     false, nullptr, nullptr,
     "@/Compose:2: cannot include @/Compose: an include cycle (the file is already being read)\n", false},
    {"a file that includes itself three times",
     {{"Compose",
       "include \"%S/Compose\"\ninclude \"%S/Compose\"\ninclude \"%S/Compose\"\n<Multi_key> <a> <a> : \"1\"\n"}},
     false, nullptr, nullptr,
     "@/Compose:1: cannot include @/Compose: an include cycle (the file is already being read)\n"
     "@/Compose:2: cannot include @/Compose: an include cycle (the file is already being read)\n"
     "@/Compose:3: cannot include @/Compose: an include cycle (the file is already being read)\n",
     false},
    {"a cycle through two files",
     {{"Compose", "include \"%S/other\"\n"}, {"other", "<Multi_key> <a> <a> : \"1\"\ninclude \"%S/Compose\"\n"}},
     false, nullptr, nullptr,
     "@/other:2: cannot include @/Compose: an include cycle (the file is already being read)\n", false},
    {"a cycle through another name of the same file",
     {{"Compose", "include \"%S/./Compose\"\n"}},
     false, nullptr, nullptr,
     "@/Compose:1: cannot include @/./Compose: an include cycle (the file is already being read)\n", false},
    {"includes of what is no regular file",
     {{"Compose", "include \"/dev/zero\"\ninclude \"%S\"\ninclude \"%S/missing\"\n<Multi_key> <a> <a> : \"1\"\n"}},
     false, nullptr, nullptr,
     "@/Compose:1: cannot include /dev/zero: not a regular file\n"
     "@/Compose:2: cannot include @: not a regular file\n"
     "@/Compose:3: cannot include @/missing: cannot open it\n",
     false},
    {"include lines that cannot be followed",
     {{"Compose",
       "include \"%\"\n"
       "include \"%Z\"\n"
       "include \"%\x01\"\n"
       "include \"%H\"\n"
       "include extra\n"
       "include \"extra\n"
       "include \"extra\" more\n"
       "include \"ex\0tra\"\n"s}},
     false, nullptr, nullptr,
     "@/Compose:1: a % at the end of the include path\n"
     "@/Compose:2: unknown substitution %Z\n"
     "@/Compose:3: unknown substitution %\\x01\n"
     "@/Compose:4: %H in an include, but no home directory is known\n"
     "@/Compose:5: expected a quoted file name after include\n"
     "@/Compose:6: unterminated string\n"
     "@/Compose:7: unexpected text after the include\n"
     "@/Compose:8: NUL byte in the include path\n",
     false, true},
    {"an include of %L becomes the shipped X11 set",
     {{"Compose",
       "<Multi_key> <c> <c> : \"0\"\n"   // replaced by the set's own
       "include \"%L\"\n"
       "<Multi_key> <a> <a> : \"x\"\n"   // replaces the set's own
       "<Multi_key> <b> : \"y\"\n"       // begins one of the set's
       "<Multi_key> <d> <d> : \"z\" # my own\n"},
      {"locale",
       "<Multi_key> <a> <a> : \"1\"\n"
       "<Multi_key> <b> <b> <b> : \"2\"\n"
       "<dead_acute> <e> : \"é\"\n"
       "<Multi_key> <c> <c> : \"3\"\n"
       "<Multi_key> <c> <c> : \"3\"\n"
       "<Multi_key> <c> : \"4\"\n"}},
     true,
     "2 kept, 0 skipped, 1 dropped, 1 replaced",
     "include \"x11-en_US.velmrc\";\n"
     ":5D;\n"
     "+ \"aa\" : \"x\";\n"
     "+ \"dd\" : \"z\";  # my own\n",
     "@/locale:4: replaces @/Compose:1: same sequence\n"
     "@/Compose:3: replaces @/locale:1: same sequence\n"
     "@/Compose:4: dropped: the beginning of @/locale:2\n",
     false},
};

// Gives every case a folder of its own, created in SetUp and removed with all its files in
// TearDown, so no case sees another's files. The folder's name differs from run to run, which is
// why the cases write @ for it.
class ConverterCases : public ::testing::TestWithParam<ConverterCase> {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal; dir takes the name afterwards.
    char pattern[] = "/tmp/velm-cases-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// The characters of the velmrc items that the converter writes: quoted runs
// and hexadecimal code points.
std::u32string Items(const std::string& text) {
  // The items "'" 22 ">" come out as three characters: apostrophe, quotation mark and greater-than
  // sign. No escapes are undone, because the velmrc has none in its runs: a backslash in quotes is
  // one backslash.
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ') {
      ++i;
    } else if (c == '"' || c == '\'' || c == '<') {
      // An angle bracket closes with its counterpart, a quote with the same quote, so a run in
      // single quotes can hold double ones, as in '"quoted"'.
      char close = c == '<' ? '>' : c;
      size_t end = text.find(close, i + 1);
      std::string run = text.substr(i + 1, end - i - 1);
      for (size_t k = 0; k < run.size();) {
        // Made unsigned first, since char can be signed: the byte C3 would then be negative and
        // pass for ASCII in the comparison with 0x80.
        uint8_t b = uint8_t(run[k]);
        // The lead byte tells the length: below 80 one byte, below E0 two, below F0 three,
        // otherwise four. This takes the velmrc to be valid UTF-8 and checks no continuation
        // bytes.
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t value = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        // Each further byte adds six bits. For é, C3 A9, the lead byte gives 3, and 3 << 6 | 0x29
        // is 0xE9.
        for (size_t m = 1; m < n; ++m) value = value << 6 | (uint8_t(run[k + m]) & 0x3F);
        out += char32_t(value);
        k += n;
      }
      i = end + 1;
    } else {
      size_t end = text.find(' ', i);
      // The last item has no space after it and ends with the text, which also ends the outer
      // loop.
      if (end == std::string::npos) end = text.size();
      // Base 16 without a prefix: the item 22 is U+0022, the quotation mark that a run in double
      // quotes cannot hold.
      out += char32_t(std::strtoul(text.substr(i, end - i).c_str(), nullptr, 16));
      i = end;
    }
  }
  return out;
}

struct Sequence {
  std::u32string typed;
  std::u32string result;
};

// The "+ ITEMS : ITEMS;" lines, comments left out.
std::vector<Sequence> SequencesOf(const std::string& velmrc) {
  std::vector<Sequence> sequences;
  size_t start = 0;
  while (start < velmrc.size()) {
    // Relies on every line, the last one included, ending in a line feed, so that start moves on
    // past it each time.
    size_t end = velmrc.find('\n', start);
    std::string line = velmrc.substr(start, end - start);
    start = end + 1;
    if (line.rfind("+ ", 0) != 0) continue;
    // The colon is searched together with its spaces, because a colon can itself be a typed key
    // and then stands between quotes.
    size_t colon = line.find(" : ");
    // Searched from the end, since a result can hold a semicolon itself, like "a long result, with
    // a comma; and a semicolon".
    size_t semicolon = line.rfind(';');
    // In + "ee" : "é"; the separator is found at 6 and the semicolon at 13, so the typed side is
    // the 4 bytes from 2 and the result the 4 bytes from 9, quotes included and é counted as two
    // bytes.
    sequences.push_back({Items(line.substr(2, colon - 2)), Items(line.substr(colon + 3, semicolon - colon - 3))});
  }
  return sequences;
}

// Goes through libxkbcommon's own keysyms, so both sides of a comparison are encoded by the same
// library. € becomes the keysym EuroSign and then the bytes E2 82 AC.
std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    // Zeroed for each character, so one that has no keysym adds an empty string instead of
    // leftovers from the last.
    char buffer[8] = {};
    xkb_keysym_to_utf8(xkb_utf32_to_keysym(uint32_t(c)), buffer, sizeof buffer);
    out += buffer;
  }
  return out;
}

// What libxkbcommon composes for the compose key and the keys that type
// `typed`, or why it composes nothing.
std::string ComposeOnLibxkbcommon(xkb_compose_table* table, const std::u32string& typed) {
  // A fresh state for every sequence, so that one which ended halfway cannot affect the next.
  xkb_compose_state* state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  // The velmrc leaves the compose key out of its sequences, while the Compose lines behind them
  // begin with it, so it is fed first.
  xkb_compose_state_feed(state, XKB_KEY_Multi_key);
  // Each character is fed as the keysym that names it: 1 gives the key 1 and not KP_1. A Compose
  // line written with keypad keys therefore stays uncomposed here, which is why the cases with
  // such lines are marked as not the same on libxkbcommon.
  for (char32_t c : typed) xkb_compose_state_feed(state, xkb_utf32_to_keysym(uint32_t(c)));
  // Kept when the state is anything but composed, be it still waiting for more keys or cancelled.
  // ConverterOnX11Data compares with this very text, so the two must change together.
  std::string result = "(nothing composed)";
  if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED) {
    char buffer[256] = {};
    xkb_compose_state_get_utf8(state, buffer, sizeof buffer);
    result = buffer;
  }
  xkb_compose_state_unref(state);
  return result;
}

// Writes the files, converts the first one and compares result, report, counts and sequences;
// then, where the case allows it, asks libxkbcommon about each sequence in the real output. EXPECT
// is used for the comparisons, so one run shows all that differs.
TEST_P(ConverterCases, ConvertAsTheCaseSays) {
  const ConverterCase& c = GetParam();
  // Binary mode keeps CR, NUL and invalid bytes as the case has them. Each stream is a temporary
  // that closes at the end of its statement, so the files are complete before ImportCompose opens
  // them.
  for (const auto& [name, text] : c.files) std::ofstream(dir + "/" + name, std::ios::binary) << Expand(text, dir);
  ImportOptions options;
  // %S, %H and %L all lead into the case's folder, which keeps the result independent of what the
  // machine has installed.
  options.systemDir = dir;
  // An empty string means that no home is known, and %H is then reported as an error.
  options.homeDir = c.noHome ? std::string() : dir;
  options.localeFile = dir + "/locale";
  const std::string path = dir + "/" + c.files.front().first;
  ImportResult result = ImportCompose(path, options);

  EXPECT_EQ(result.ok, c.ok);
  EXPECT_EQ(result.report, Expand(c.report, dir));
  if (c.counts != nullptr) {
    EXPECT_EQ(result.velmrc.substr(0, result.velmrc.find('\n') + 1),
              "# Converted by velm-import from " + path + ": " + c.counts + ".\n");
  }
  if (c.sequences != nullptr) {
    EXPECT_EQ(result.velmrc.substr(result.velmrc.find('\n') + 1), c.sequences);
  }

  if (!c.sameOnLibxkbcommon) return;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  ASSERT_NE(context, nullptr);
  // Some of these cases contain lines that are wrong on purpose, and this level keeps
  // libxkbcommon's complaints about them out of the test output.
  xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
  const std::string text = c.files.front().second;
  xkb_compose_table* table = xkb_compose_table_new_from_buffer(context, text.data(), text.size(), "C",
                                                               XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
  ASSERT_NE(table, nullptr);
  std::vector<Sequence> sequences = SequencesOf(result.velmrc);
  // Without this, a conversion or a parse that yields nothing would pass, as the loop would have
  // nothing to compare.
  EXPECT_FALSE(sequences.empty());
  // One direction alone is checked: what the converter keeps must compose alike. Sequences it
  // skipped, such as those with F1, may well compose on libxkbcommon.
  for (const Sequence& sequence : sequences)
    EXPECT_EQ(ComposeOnLibxkbcommon(table, sequence.typed), Utf8(sequence.result)) << Utf8(sequence.typed);
  xkb_compose_table_unref(table);
  xkb_context_unref(context);
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ConverterCase>& param) {
                           // gtest takes letters, digits and underscores in a test name, so
                           // everything else becomes an underscore; the index keeps names apart
                           // that this would make equal. The case "comments" has index 8 and
                           // becomes comments_8.
                           std::string name;
                           for (const char* p = param.param.name; *p; ++p)
                             name += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return name + "_" + std::to_string(param.index);
                         });

// The X11 en_US set as the system has it: of the sequences the converter
// keeps, none composes something else on libxkbcommon, reading the same
// file, when the characters are typed by the keys that name them. (Some
// compose nothing there: their Compose lines name the keys otherwise.)
TEST(ConverterOnX11Data, KeepsWhatLibxkbcommonComposesForEnUs) {
  const std::string path = "/usr/share/X11/locale/en_US.UTF-8/Compose";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
  ImportOptions options;
  ImportResult result = ImportCompose(path, options);
  ASSERT_TRUE(result.ok) << result.report.substr(0, 500);

  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  ASSERT_NE(context, nullptr);
  xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  xkb_compose_table* table =
      xkb_compose_table_new_from_file(context, file, "en_US.UTF-8", XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
  // The table is compiled by now and needs the file no more. Closing before the ASSERT also covers
  // a failed compile.
  std::fclose(file);
  ASSERT_NE(table, nullptr);
  std::vector<Sequence> sequences = SequencesOf(result.velmrc);
  // Ties the converter's count to its output, and checks SequencesOf against it at the same time.
  EXPECT_EQ(sequences.size(), result.counts.kept);
  // Sequences composed alike must be more than nine tenths. For 2,913 sequences, 2913 * 9 / 10 is
  // 2,621 in integers, and 2,731 passes. An empty list fails as well, since 0 is not greater than
  // 0.
  size_t same = 0, nothing = 0;
  for (const Sequence& sequence : sequences) {
    std::string composed = ComposeOnLibxkbcommon(table, sequence.typed);
    if (composed == Utf8(sequence.result)) {
      ++same;
    } else if (composed == "(nothing composed)") {
      // Counted but not failed: the Compose line may name its key otherwise, such as KP_1 for 1.
      // The limit at the end keeps this group small.
      ++nothing;
    } else {
      // A different result is the real error. ADD_FAILURE lets the loop go on, so one run lists
      // every such sequence.
      ADD_FAILURE() << Utf8(sequence.typed) << ": libxkbcommon composes " << composed << ", the velmrc "
                    << Utf8(sequence.result);
    }
  }
  // 2,731 of 2,913 with Debian 12's data; the 182 others are typed by keys
  // that X11 names apart from the characters (Hangul jamo, the keypad).
  EXPECT_GT(same, sequences.size() * 9 / 10) << nothing << " compose nothing on libxkbcommon";
  xkb_compose_table_unref(table);
  xkb_context_unref(context);
}

}  // namespace
