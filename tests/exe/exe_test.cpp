// Checks of the built velm.exe itself: how it starts, what it imports and
// every resource it carries, read back from the file the linker wrote.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pe_reader.h"

namespace {

// Filled by main before the tests run. An option that was not given leaves its string empty, and
// the tests that need it then fail with their own message.
struct Settings {
  std::string exe;       // the built program
  std::string map;       // its link map
  std::string revision;  // the commit it must name
  std::string source;    // the source tree, for the icon file
  std::string objdump;   // the cross objdump
};
Settings settings;

// The numbers are written out because no Windows header is included here. They are 16 bits wide,
// as the resource lookup takes them.
const uint16_t RT_ICON = 3;
const uint16_t RT_MENU = 4;
const uint16_t RT_DIALOG = 5;
const uint16_t RT_GROUP_ICON = 14;
const uint16_t RT_VERSION = 16;
const uint16_t RT_MANIFEST = 24;
const uint16_t englishUs = 0x0409;

// Window and control styles, with their documented values.
const uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
               WS_VSCROLL = 0x00200000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000,
               WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000, WS_TABSTOP = 0x00010000;
const uint32_t DS_3DLOOK = 0x4, DS_FIXEDSYS = 0x8, DS_SETFONT = 0x40, DS_CENTER = 0x800;
const uint32_t WS_EX_CLIENTEDGE = 0x200, WS_EX_APPWINDOW = 0x40000;
// SS_CENTER and SS_ICON are values of a type field in the low bits, not independent flags, so only
// one of them can stand in a style.
const uint32_t SS_CENTER = 0x1, SS_ICON = 0x3, SS_REALSIZEIMAGE = 0x800, SS_WORDELLIPSIS = 0xC000;
const uint32_t BS_DEFPUSHBUTTON = 0x1;
const uint32_t ES_MULTILINE = 0x4, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800,
               ES_WANTRETURN = 0x1000;
// Shares its bit with WS_MINIMIZEBOX, as WS_TABSTOP does with WS_MAXIMIZEBOX. The bit means the
// one on a control and the other on a captioned window.
const uint32_t WS_GROUP = 0x00020000;
const uint32_t LBS_NOTIFY = 0x1, LBS_USETABSTOPS = 0x80, LBS_NOINTEGRALHEIGHT = 0x100;
// A dialog template can store a predefined control class as one of these numbers in place of a
// name. ExpectDialog insists on the number form.
const uint16_t classButton = 0x80, classEdit = 0x81, classStatic = 0x82, classListBox = 0x83;

// ok tells only whether the file could be opened, so an empty file gives true and no bytes.
std::string ReadFileBytes(const std::string& path, bool* ok) {
  std::string bytes;
  // Binary mode, because the icon files are compared byte for byte and no line ending may be
  // translated.
  FILE* f = fopen(path.c_str(), "rb");
  *ok = f != nullptr;
  if (f == nullptr) return bytes;
  char chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  fclose(f);
  return bytes;
}

// Library names are compared without regard to case. The lambda takes an unsigned char because
// tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return s;
}


// Parses the program once for the whole suite, and every test reads the same image, so none may
// change it. The result of the parse is kept in loaded and loadError because SetUp has to report
// it again for each test.
class BuiltExe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image = new pe::Image;
    loaded = pe::ReadImage(settings.exe, image, &loadError);
  }
  static void TearDownTestSuite() {
    delete image;
    image = nullptr;
  }
  // A fatal failure here keeps the test's body from running, so the bodies can use image without
  // checking it.
  void SetUp() override { ASSERT_TRUE(loaded) << settings.exe << ": " << loadError; }

  // Finds a resource by type and number. ADD_FAILURE does not leave the function, so a missing
  // resource is reported here and an empty one is returned, which the caller's own size or parse
  // check then meets.
  const pe::Resource& Get(uint16_t type, uint16_t name) {
    const pe::Resource* r = pe::FindResource(*image, type, name);
    if (r == nullptr) {
      ADD_FAILURE() << "no resource of type " << type << " named " << name;
      // Static, so that the returned reference stays valid after the call.
      static const pe::Resource none{};
      return none;
    }
    return *r;
  }

  static pe::Image* image;
  static bool loaded;
  static std::string loadError;
};
pe::Image* BuiltExe::image;
bool BuiltExe::loaded;
std::string BuiltExe::loadError;

// The address the link map gives ProgramEntry; 0 when it names none.
uint64_t MapAddressOfProgramEntry(const std::string& map) {
  std::istringstream lines(map);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, name, rest;
    // A symbol's line holds exactly two words, its address and its name. Lines with fewer or more
    // are passed over, so a mention of ProgramEntry within a longer line is not taken for its
    // definition.
    if (!(words >> address >> name) || (words >> rest)) continue;
    // With a start position of 0, rfind finds the prefix only at the very beginning. A line
    // "0x140001000 ProgramEntry" gives 0x140001000, since base 16 accepts the 0x in front.
    if (name == "ProgramEntry" && address.rfind("0x", 0) == 0) return std::stoull(address, nullptr, 16);
  }
  return 0;
}

TEST_F(BuiltExe, IsA64BitGuiProgramStartingAtProgramEntry) {
  EXPECT_EQ(image->machine, 0x8664);
  EXPECT_EQ(image->subsystem, 2) << "the Windows GUI subsystem";
  bool ok = false;
  std::string map = ReadFileBytes(settings.map, &ok);
  ASSERT_TRUE(ok) << "cannot read the link map " << settings.map;
  uint64_t entry = MapAddressOfProgramEntry(map);
  ASSERT_NE(entry, 0u) << "the link map names no ProgramEntry";
  // The header keeps the entry point relative to the image base, while the map gives the full
  // address, hence the sum.
  EXPECT_EQ(image->imageBase + image->entryPoint, entry);
}

// The program is meant to stay small: every feature has to fit in 80 KiB,
// resources included. The sequence sets and the characters' names are files
// beside it, not resources. The budget was 64 KiB until the windows learned
// every dpi (layouts in the message font, four icons at five sizes) and
// the program learned names, code points, the hint and the console.
TEST_F(BuiltExe, IsAtMost80KiB) { EXPECT_LE(image->file.size(), 80u * 1024u); }

// Kept in lower case, because each imported name goes through Lower before it is looked up here.
const char* const allowedDlls[] = {"kernel32.dll", "user32.dll", "shell32.dll", "gdi32.dll", "msvcrt.dll",
                                   "advapi32.dll"};
// advapi32 only to read the integrity level of a process's token: whether
// the window in front runs as administrator, out of reach.
const char* const advapi32Functions[] = {"GetSidSubAuthority", "GetSidSubAuthorityCount", "GetTokenInformation",
                                         "OpenProcessToken"};

TEST_F(BuiltExe, ImportsOnlyTheSixSystemLibrariesAndOnlyMemoryAndWideStringRoutinesFromMsvcrt) {
  std::set<std::string> dlls;
  for (const pe::Import& import : image->imports) {
    std::string dll = Lower(import.dll);
    EXPECT_TRUE(std::find(std::begin(allowedDlls), std::end(allowedDlls), dll) != std::end(allowedDlls))
        << "imports from " << import.dll;
    // insert reports false when the name is already in the set, so a library listed by two import
    // entries fails even if the spelling differs in case.
    EXPECT_TRUE(dlls.insert(dll).second) << import.dll << " appears twice";
    // advapi32 is held to an exact list of functions, case included. A new function from it has to
    // be added to advapi32Functions first.
    if (dll == "advapi32.dll") {
      for (const std::string& f : import.functions) {
        EXPECT_TRUE(std::find(std::begin(advapi32Functions), std::end(advapi32Functions), f) !=
                    std::end(advapi32Functions))
            << "advapi32's " << f << " reads no integrity level";
      }
      continue;
    }
    // The remaining libraries may supply any function; only msvcrt goes on to the check by prefix.
    if (dll != "msvcrt.dll") continue;
    for (const std::string& f : import.functions) {
      // memcpy and wcslen would pass, strlen and malloc would not.
      EXPECT_TRUE(f.rfind("mem", 0) == 0 || f.rfind("wcs", 0) == 0) << "msvcrt's " << f << " is no memory or wide-string routine";
    }
  }
  // Only these two must be present. The other allowed libraries may drop out without failing the
  // test.
  EXPECT_TRUE(dlls.count("kernel32.dll"));
  EXPECT_TRUE(dlls.count("user32.dll"));
}

// The cross binutils read the same file; they must see what our reader sees.
TEST_F(BuiltExe, CrossObjdumpAgreesOnEntryPointAndImportedLibraries) {
  // --objdump may be left out on the command line, but this test then fails rather than being
  // skipped.
  ASSERT_FALSE(settings.objdump.empty()) << "no x86_64-w64-mingw32-objdump was found";
  // The single quotes keep a path with spaces together as one word for the shell. The option -p
  // prints the headers and the import tables that are picked apart below.
  std::string command = "'" + settings.objdump + "' -p '" + settings.exe + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
  // The output is read to its end before the pipe is closed, so objdump is never cut off while
  // writing. Zero means that it ran and exited with success.
  ASSERT_EQ(pclose(pipe), 0) << command;

  std::set<std::string> dlls;
  uint64_t entry = 0, base = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second;
    // On a line with fewer than two words the missing ones stay empty and match nothing below.
    words >> first >> second;
    // objdump prints these values in hexadecimal, so base 16 has to be given explicitly.
    if (first == "AddressOfEntryPoint") entry = std::stoull(second, nullptr, 16);
    if (first == "ImageBase") base = std::stoull(second, nullptr, 16);
    // The library's name is the third word, as in "DLL Name: KERNEL32.dll".
    if (first == "DLL" && second == "Name:") {
      std::string dll;
      words >> dll;
      dlls.insert(Lower(dll));
    }
  }
  EXPECT_EQ(entry, image->entryPoint);
  EXPECT_EQ(base, image->imageBase);
  // Two sets are compared, so neither the order of the imports nor the case of their names
  // matters.
  std::set<std::string> ours;
  for (const pe::Import& import : image->imports) ours.insert(Lower(import.dll));
  EXPECT_EQ(dlls, ours);
  // Checks objdump's list by itself as well, so a library that our reader overlooked is still held
  // to the allowed ones.
  for (const std::string& dll : dlls) {
    EXPECT_TRUE(std::find(std::begin(allowedDlls), std::end(allowedDlls), dll) != std::end(allowedDlls)) << dll;
  }
}

// The icons' images are numbered 1 to 20, five sizes for each of the four
// groups in turn.
TEST_F(BuiltExe, CarriesExactlyItsResourcesAllInUsEnglish) {
  std::set<std::pair<int, int>> found;
  for (const pe::Resource& r : image->resources) {
    // Types and names must both be numbers before the number fields are used in the set.
    ASSERT_FALSE(r.type.isName) << "a resource type given as a name";
    ASSERT_FALSE(r.name.isName) << "resource named " << pe::Utf8(r.name.name);
    EXPECT_EQ(r.language, englishUs) << "type " << r.type.number << " name " << r.name.number;
    // The set alone would swallow a repeated pair. The same type and number in a second language,
    // for instance, is caught here.
    EXPECT_TRUE(found.insert({r.type.number, r.name.number}).second) << "twice: " << r.type.number << "/" << r.name.number;
  }
  std::set<std::pair<int, int>> expected = {
      {RT_MENU, 1000},        {RT_DIALOG, 3000},      {RT_DIALOG, 4000},      {RT_DIALOG, 5000},
      {RT_GROUP_ICON, 2000},  {RT_GROUP_ICON, 2001},  {RT_GROUP_ICON, 2002},  {RT_GROUP_ICON, 2003},
      {RT_VERSION, 1},        {RT_MANIFEST, 1},
  };
  // Four groups of five images make 20. A further size or group changes this bound and also the
  // numbering in the icon test.
  for (int i = 1; i <= 20; ++i) expected.insert({RT_ICON, i});
  // Equality works both ways: a resource that was added without being listed here fails just as a
  // missing one does.
  EXPECT_EQ(found, expected);
}

TEST_F(BuiltExe, TrayMenuHoldsOnePopupWithItsItemsAndTheComposeKeySubmenu) {
  std::vector<pe::MenuEntry> top;
  std::string error;
  ASSERT_TRUE(pe::ParseMenu(Get(RT_MENU, 1000).data, &top, &error)) << error;
  // The single top-level entry is only a holder for the popup whose items are checked below.
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].flags, 0x10 | 0x80) << "a popup that is the last top-level item";
  EXPECT_EQ(pe::Utf8(top[0].text), "Menu");
  struct Item {
    uint16_t flags;  // MF_CHECKED 0x8, MF_POPUP 0x10, MF_END 0x80
    uint16_t id;
    const char* text;
  };
  // The rows stand in template order. The end flag belongs to the last row alone, so an item added
  // after Exit takes over the 0x80. An ampersand marks the letter that selects the item, and a
  // separator is a row with no flags, id or text.
  const Item expected[] = {
      {0x08, 103, "Compose &enabled"},            // IDM_COMPOSE_ENABLED, checked
      {0x10, 0, "Compose &key"},                  // the submenu
      {0x00, 104, "&Sequences\u2026"},            // IDM_SEQUENCES
      {0x00, 0, ""},                              // separator
      {0x00, 106, "&Edit configuration\u2026"},   // IDM_EDIT_CONFIG
      {0x00, 105, "Re&load configuration"},       // IDM_RELOAD
      {0x00, 0, ""},                              // separator
      {0x00, 101, "&About"},                      // IDM_ABOUT
      {0x00, 102, "&Restart"},                    // IDM_RESTART
      {0x80, 100, "&Exit"},                       // IDM_EXIT, last of the popup
  };
  // No row carries the checked flag, so the template itself marks no key as the chosen one. The
  // end flag sits on the last row here too.
  const Item keys[] = {
      {0x00, 110, "&Menu key"},   {0x00, 111, "Right &Alt"},          {0x00, 112, "Right &Ctrl"},
      {0x00, 113, "Caps &Lock"},  {0x00, 114, "&Scroll Lock"},        {0x00, 115, "&Pause"},
      {0x00, 116, "Right &Windows key"}, {0x80, 117, "F1&3"},
  };
  const std::vector<pe::MenuEntry>& items = top[0].children;
  // Fatal, because the loop indexes expected by the position in items.
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].flags, expected[i].flags);
    // A popup entry in this menu format has no identifier of its own, so only the other rows have
    // one to compare. The row with exactly 0x10 is the submenu.
    if (expected[i].flags != 0x10) {
      EXPECT_EQ(items[i].id, expected[i].id);
    }
    EXPECT_EQ(pe::Utf8(items[i].text), expected[i].text);
    // Row 1 must have children and every other row must have none.
    EXPECT_EQ(items[i].children.empty(), i != 1);
  }
  const std::vector<pe::MenuEntry>& submenu = items[1].children;
  ASSERT_EQ(submenu.size(), std::size(keys));
  for (size_t i = 0; i < submenu.size(); ++i) {
    SCOPED_TRACE(keys[i].text);
    EXPECT_EQ(submenu[i].flags, keys[i].flags);
    EXPECT_EQ(submenu[i].id, keys[i].id);
    EXPECT_EQ(pe::Utf8(submenu[i].text), keys[i].text);
  }
}

// One expected control. titleIsNumber chooses which title counts: titleNumber for a resource
// number, otherwise the text. Position and size are in dialog units, not pixels.
struct ControlRow {
  uint16_t id;
  uint16_t windowClass;
  bool titleIsNumber;
  uint16_t titleNumber;
  std::string title;
  uint32_t style;
  uint32_t exStyle;
  int16_t x, y, cx, cy;
};

// Compares a parsed template with its expected values. Font, point size, origin, menu and window
// class are fixed here and so must be alike in all dialogs; only the rest is passed in. Styles are
// compared whole, so one bit too many fails like one missing.
void ExpectDialog(const pe::Dialog& d, const char* caption, uint32_t style, uint32_t exStyle, int16_t cx,
                  int16_t cy, const std::vector<ControlRow>& controls) {
  EXPECT_EQ(d.style, style) << std::hex << d.style;
  EXPECT_EQ(d.exStyle, exStyle) << std::hex << d.exStyle;
  EXPECT_EQ(pe::Utf8(d.title), caption);
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(pe::Utf8(d.font), "MS Shell Dlg");
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.cx, cx);
  EXPECT_EQ(d.cy, cy);
  EXPECT_FALSE(d.menu.isNumber || !d.menu.text.empty()) << "no menu";
  EXPECT_FALSE(d.windowClass.isNumber || !d.windowClass.text.empty()) << "the default dialog class";
  // Fatal, so that the loop never indexes past the shorter list. It leaves only this function; the
  // calling test goes on.
  ASSERT_EQ(d.items.size(), controls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    const pe::DialogItem& item = d.items[i];
    const ControlRow& row = controls[i];
    // Adds the control's id to the message of each failure in this round.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(item.id, row.id) << "template (and tab) order";
    EXPECT_TRUE(item.windowClass.isNumber);
    EXPECT_EQ(item.windowClass.number, row.windowClass);
    EXPECT_EQ(item.title.isNumber, row.titleIsNumber);
    if (row.titleIsNumber) EXPECT_EQ(item.title.number, row.titleNumber);
    else EXPECT_EQ(pe::Utf8(item.title.text), row.title);
    EXPECT_EQ(item.style, row.style) << std::hex << item.style;
    EXPECT_EQ(item.exStyle, row.exStyle);
    EXPECT_EQ(item.x, row.x);
    EXPECT_EQ(item.y, row.y);
    EXPECT_EQ(item.cx, row.cx);
    EXPECT_EQ(item.cy, row.cy);
    // No creation data may follow a control in the template.
    EXPECT_EQ(item.extraBytes, 0);
  }
}

TEST_F(BuiltExe, AboutDialogTemplate) {
  pe::Dialog d;
  std::string error;
  ASSERT_TRUE(pe::ParseDialog(Get(RT_DIALOG, 3000).data, &d, &error)) << error;
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  // The commit comes from --revision, so the program under test must have been built with the same
  // one. Otherwise this text and the version resource both differ.
  std::string version = "VELM version 88 (" + settings.revision + ")";
  // The icon control's title is the number 2000, the first icon group, and its size is 0 by 0
  // because a static icon control takes its size from the image.
  ExpectDialog(d, "About VELM",
               WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER | DS_SETFONT | DS_FIXEDSYS | DS_3DLOOK,
               WS_EX_APPWINDOW, 270, 73,
               {
                   {301, classStatic, true, 2000, "", child | SS_ICON | SS_REALSIZEIMAGE, 0, 7, 7, 0, 0},
                   {302, classStatic, false, 0, "Velmara", child | SS_CENTER, 0, 37, 12, 226, 12},
                   {305, classButton, false, 0, "OK", child | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 227, 52, 35, 14},
                   {303, classStatic, false, 0, "(c) VELM authors", child | SS_WORDELLIPSIS, 0, 7, 47, 79, 8},
                   {304, classStatic, false, 0, version, child | SS_WORDELLIPSIS, 0, 7, 32, 255, 8},
               });
}

TEST_F(BuiltExe, ErrorListDialogTemplate) {
  pe::Dialog d;
  std::string error;
  ASSERT_TRUE(pe::ParseDialog(Get(RT_DIALOG, 4000).data, &d, &error)) << error;
  // The edit control starts at 0, 0 and has the dialog's own size, 330 by 200. When one of the two
  // sizes changes, the other has to follow.
  ExpectDialog(d, "Errors detected - VELM",
               WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_CENTER |
                   DS_SETFONT | DS_FIXEDSYS | DS_3DLOOK,
               0, 330, 200,
               {
                   {401, classEdit, false, 0, "",
                    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                        ES_READONLY | ES_WANTRETURN,
                    WS_EX_CLIENTEDGE, 0, 0, 330, 200},
               });
}

TEST_F(BuiltExe, SequencesDialogTemplate) {
  pe::Dialog d;
  std::string error;
  ASSERT_TRUE(pe::ParseDialog(Get(RT_DIALOG, 5000).data, &d, &error)) << error;
  // Shared by all four controls; each row adds only what sets it apart.
  const uint32_t child = WS_CHILD | WS_VISIBLE;
  ExpectDialog(
      d, "Sequences - VELM",
      WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_CENTER | DS_SETFONT |
          DS_FIXEDSYS | DS_3DLOOK,
      WS_EX_APPWINDOW, 300, 212,
      {
          {501, classStatic, false, 0, "&Filter:", child | WS_GROUP, 0, 7, 9, 30, 8},
          {502, classEdit, false, 0, "", child | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 40, 7, 253, 14},
          {503, classListBox, false, 0, "",
           child | LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 7,
           25, 286, 168},
          {504, classStatic, false, 0, "", child, 0, 7, 197, 286, 8},
      });
  // The list stays 4 units clear of the field above and of the count below,
  // 7 from the sides, as the window lays them out when it is resized.
  EXPECT_EQ(d.items[2].y, d.items[1].y + d.items[1].cy + 4);
  // The list starts at 7 + 14 + 4 = 25 and ends at 25 + 168 = 193, so the count stands at 197.
  EXPECT_EQ(d.items[3].y, d.items[2].y + d.items[2].cy + 4);
  // 212 - (197 + 8) = 7, and across, 300 - (7 + 286) = 7.
  EXPECT_EQ(d.cy - (d.items[3].y + d.items[3].cy), 7);
  EXPECT_EQ(d.cx - (d.items[2].x + d.items[2].cx), 7);
  // A list box row is as tall as the dialog font, eight vertical dialog
  // units: a list this tall (less its two-pixel edges) shows 20 rows at
  // any font size and dpi.
  EXPECT_GE(d.items[2].cy, 20 * 8 + 8);
}

// Reads n bytes, at most four, with the lowest first: 09 04 gives 0x0409. Bytes past the end of
// the data count as zero, so data that is too short gives a wrong value to compare and not a read
// out of bounds.
uint32_t Little(const std::vector<uint8_t>& d, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n && at + i < d.size(); ++i) v |= static_cast<uint32_t>(d[at + i]) << (8 * i);
  return v;
}

// Reads four bytes with the highest first, as PNG stores its numbers: 00 00 00 30 gives 48. There
// is no bounds check, so the caller has to make sure that at + 4 bytes exist.
uint32_t Big(const std::vector<uint8_t>& data, size_t at) {
  return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
}

// Every icon group: the five sizes Windows asks for at 100% to 200%, each
// a PNG with a palette of 12 colours at 4 bits per pixel (the size limit),
// byte for byte the images that scripts/make-icon.py drew into res/.
TEST_F(BuiltExe, EachIconGroupHoldsFiveSizesAsPalettePngs) {
  struct Group {
    uint16_t number;
    const char* file;
  };
  // The order matters: the position in this list decides which image numbers a group must hold.
  const Group groups[] = {{2000, "velm.ico"}, {2001, "velm-composing.ico"}, {2002, "velm-off.ico"},
                          {2003, "velm-failed.ico"}};
  const uint8_t sizes[] = {16, 20, 24, 32, 48};
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  for (size_t g = 0; g < 4; ++g) {
    SCOPED_TRACE(groups[g].file);
    const std::vector<uint8_t>& group = Get(RT_GROUP_ICON, groups[g].number).data;
    // An entry takes 14 bytes in the resource but 16 in an .ico file, because the resource ends it
    // with a two-byte image number and the file with a four-byte offset. That makes 76 bytes here
    // and 86 for the file's directory.
    ASSERT_EQ(group.size(), 6u + 5u * 14u) << "a header and five entries";
    EXPECT_EQ(Little(group, 2, 2), 1u) << "an icon, not a cursor";
    EXPECT_EQ(Little(group, 4, 2), 5u);
    bool ok = false;
    std::string file = ReadFileBytes(settings.source + "/res/" + groups[g].file, &ok);
    ASSERT_TRUE(ok);
    // The directory has to be complete before it is copied into head below.
    ASSERT_GE(file.size(), 6u + 5u * 16u);
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(sizes[i]);
      size_t entry = 6 + i * 14;
      EXPECT_EQ(group[entry], sizes[i]) << "width";
      EXPECT_EQ(group[entry + 1], sizes[i]) << "height";
      EXPECT_EQ(group[entry + 2], 12) << "palette";
      EXPECT_EQ(Little(group, entry + 4, 2), 1u) << "planes";
      EXPECT_EQ(Little(group, entry + 6, 2), 4u) << "bits per pixel";
      // For velm-off.ico (g = 2) at 24 pixels (i = 2) this gives 2 * 5 + 2 + 1 = 13.
      uint32_t number = static_cast<uint32_t>(g * 5 + i + 1);
      EXPECT_EQ(Little(group, entry + 12, 2), number) << "the image's resource number";
      const std::vector<uint8_t>& picture = Get(RT_ICON, static_cast<int>(number)).data;
      ASSERT_EQ(Little(group, entry + 8, 4), picture.size());
      // The 8-byte signature and the 25-byte IHDR chunk come to 33 bytes, so the fixed positions
      // read below all exist.
      ASSERT_GT(picture.size(), 33u);
      EXPECT_TRUE(std::equal(signature, signature + 8, picture.begin()));
      // IHDR's data begins at 16, after the signature and the chunk's length and type, four bytes
      // each.
      EXPECT_EQ(Big(picture, 16), sizes[i]) << "IHDR width";
      EXPECT_EQ(Big(picture, 20), sizes[i]) << "IHDR height";
      EXPECT_EQ(picture[24], 4) << "bit depth";
      EXPECT_EQ(picture[25], 3) << "colour type: palette";
      // The file's directory entry, then the same bytes where it says.
      std::vector<uint8_t> head(file.begin(), file.begin() + 6 + 5 * 16);
      // In the file's entry the picture's size is at 8 and its offset, counted from the start of
      // the file, at 12.
      EXPECT_EQ(Little(head, 6 + i * 16 + 8, 4), picture.size());
      size_t offset = Little(head, 6 + i * 16 + 12, 4);
      // Fatal, as the comparison below would otherwise read beyond the file's bytes.
      ASSERT_LE(offset + picture.size(), file.size());
      // char may be signed, and then the byte 0x89 reads as -119; the cast makes both sides
      // unsigned.
      EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + static_cast<long>(offset),
                             [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    }
  }
}

TEST_F(BuiltExe, VersionResource) {
  pe::VersionNode root;
  std::string error;
  ASSERT_TRUE(pe::ParseVersion(Get(RT_VERSION, 1).data, &root, &error)) << error;
  EXPECT_EQ(pe::Utf8(root.key), "VS_VERSION_INFO");
  // Thirteen words of four bytes, the number of rows in fixed.
  ASSERT_EQ(root.value.size(), 52u);
  // Each version is two words, the upper half of a word before the lower: 0x00000058 is 0 and 88.
  // A new version number has to be changed here, in release below and in the About dialog's text.
  const uint32_t fixed[] = {
      0xFEEF04BD,  // signature
      0x00010000,  // structure version
      0x00000058,  // file version 0.88
      0x00000000,  // .0.0
      0x00000058,  // product version 0.88
      0x00000000,  // .0.0
      0,           // flags mask
      0,           // flags
      0x00040004,  // VOS_NT_WINDOWS32
      1,           // VFT_APP
      0,           // subtype
      0,           // date
      0,
  };
  for (size_t i = 0; i < std::size(fixed); ++i) EXPECT_EQ(Little(root.value, i * 4, 4), fixed[i]) << "word " << i;

  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(pe::Utf8(root.children[0].key), "StringFileInfo");
  ASSERT_EQ(root.children[0].children.size(), 1u) << "one string table";
  const pe::VersionNode& table = root.children[0].children[0];
  // The key joins the language 0409 with the code page FDE9 in hexadecimal, which is 65001. It has
  // to name the same pair as the Translation value further down.
  EXPECT_EQ(pe::Utf8(table.key), "0409FDE9");
  std::string release = "88 (" + settings.revision + ")";
  // Compared by position, so the alphabetical order counts. Strings with an empty value must be
  // present as well.
  const std::pair<const char*, std::string> strings[] = {
      {"Comments", ""},           {"CompanyName", ""},        {"FileDescription", "Velmara"},
      {"FileVersion", release},   {"InternalName", "velm"},   {"LegalCopyright", "(c) VELM authors"},
      {"LegalTrademarks", ""},    {"OriginalFilename", "velm.exe"}, {"PrivateBuild", ""},
      {"ProductName", "Velmara"}, {"ProductVersion", release}, {"SpecialBuild", ""},
  };
  ASSERT_EQ(table.children.size(), std::size(strings));
  for (size_t i = 0; i < table.children.size(); ++i) {
    EXPECT_EQ(pe::Utf8(table.children[i].key), strings[i].first) << "order";
    EXPECT_EQ(pe::Utf8(pe::TextValue(table.children[i])), strings[i].second) << strings[i].first;
  }

  const pe::VersionNode& var = root.children[1];
  EXPECT_EQ(pe::Utf8(var.key), "VarFileInfo");
  ASSERT_EQ(var.children.size(), 1u);
  EXPECT_EQ(pe::Utf8(var.children[0].key), "Translation");
  // Two 16-bit numbers, each with its low byte first.
  EXPECT_EQ(var.children[0].value, (std::vector<uint8_t>{0x09, 0x04, 0xE9, 0xFD})) << "0x0409, code page 65001";
}

TEST_F(BuiltExe, ManifestText) {
  const std::vector<uint8_t>& data = Get(RT_MANIFEST, 1).data;
  std::string text(data.begin(), data.end());
  // Compared character by character, so indentation and the plain \n line ends count too. The
  // comment among the literals is not part of the text.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
            "  <assemblyIdentity version=\"1.0.0.0\" processorArchitecture=\"*\" name=\"VELM.VELM.VELM\" "
            "type=\"win32\"/>\n"
            "  <description>Velmara</description>\n"
            "  <dependency>\n"
            "    <dependentAssembly>\n"
            "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
            "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
            "    </dependentAssembly>\n"
            "  </dependency>\n"
            // Each monitor's dpi (version 2) from Windows 10 1703 on;
            // Windows 8.1 and earlier builds of 10 read the older element.
            "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
            "    <windowsSettings>\n"
            "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>\n"
            "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
            "PerMonitor</dpiAwareness>\n"
            "    </windowsSettings>\n"
            "  </application>\n"
            "</assembly>\n");
}

// Not a BuiltExe test, so it runs even if the program cannot be read. A missing or shortened
// --revision shows up here directly, and not only as odd differences in the version texts.
TEST(BuildSettings, RevisionIsFortyHexDigits) {
  ASSERT_EQ(settings.revision.size(), 40u);
  EXPECT_EQ(settings.revision.find_first_not_of("0123456789abcdef"), std::string::npos) << settings.revision;
}

}  // namespace

// Usage: velm_exe_tests [gtest flags] --exe=PATH --map=PATH --revision=HEX --source=DIR [--objdump=PATH]
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so what remains must be one of
  // ours.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Stores what follows the prefix and returns true, or leaves the target alone and returns
    // false. The chain below therefore stops at the first option that matches.
    auto take = [&](const char* prefix, std::string* into) {
      if (arg.rfind(prefix, 0) != 0) return false;
      *into = arg.substr(strlen(prefix));
      return true;
    };
    if (!take("--exe=", &settings.exe) && !take("--map=", &settings.map) && !take("--revision=", &settings.revision) &&
        !take("--source=", &settings.source) && !take("--objdump=", &settings.objdump)) {
      fprintf(stderr, "unknown argument: %s\n", argv[i]);
      // 2 sets a bad command line apart from failed tests, for which RUN_ALL_TESTS returns 1.
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
