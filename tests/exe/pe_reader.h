// A small reader for the parts of a 64-bit Windows image that the checks of
// the built program look at: headers, sections, the import table and the
// resource tree, and the classic menu, dialog and version resource formats.
// Every read is bounds-checked; a malformed image gives an error, never a
// read outside the file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace pe {

struct Section {
  std::string name;
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawOffset;
  uint32_t rawSize;
};

// A resource type or name: a number or a string.
struct ResourceId {
  bool isName;
  uint16_t number;
  std::u16string name;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  uint16_t language;
  uint32_t codePage;
  std::vector<uint8_t> data;
};

struct Import {
  std::string dll;
  std::vector<std::string> functions;  // "#N" for an import by ordinal
};

struct Image {
  std::vector<uint8_t> file;
  uint16_t machine;
  uint16_t magic;
  uint16_t subsystem;
  uint32_t entryPoint;  // relative to imageBase
  uint64_t imageBase;
  std::vector<Section> sections;
  std::vector<Import> imports;
  std::vector<Resource> resources;
};

// Reads the image at path; false with the reason in *error when the file is
// missing or is not a PE32+ image this reader understands.
bool ReadImage(const std::string& path, Image* image, std::string* error);

// The resource of that numeric type and name, or null.
const Resource* FindResource(const Image& image, uint16_t type, uint16_t name);

// A field of a template that is either empty, a number or a string.
struct NameOrNumber {
  bool isNumber;
  uint16_t number;
  std::u16string text;
};

struct DialogItem {
  uint32_t style;
  uint32_t exStyle;
  int16_t x;
  int16_t y;
  int16_t cx;
  int16_t cy;
  uint16_t id;
  NameOrNumber windowClass;
  NameOrNumber title;
  uint16_t extraBytes;
};

struct Dialog {
  uint32_t style;
  uint32_t exStyle;
  int16_t x;
  int16_t y;
  int16_t cx;
  int16_t cy;
  NameOrNumber menu;
  NameOrNumber windowClass;
  std::u16string title;
  uint16_t pointSize;  // only with DS_SETFONT
  std::u16string font;
  std::vector<DialogItem> items;
};

// The classic dialog template; an extended template or bytes left over after
// the last control are errors.
bool ParseDialog(const std::vector<uint8_t>& data, Dialog* dialog, std::string* error);

struct MenuEntry {
  uint16_t flags;
  uint16_t id;  // 0 for a popup
  std::u16string text;
  std::vector<MenuEntry> children;
};

// The classic menu template; bytes after the last item are an error.
bool ParseMenu(const std::vector<uint8_t>& data, std::vector<MenuEntry>* items, std::string* error);

// One block of a version resource.
struct VersionNode {
  std::u16string key;
  uint16_t type;         // 1 text, 0 binary
  uint16_t valueLength;  // as stored: characters for text, bytes otherwise
  std::vector<uint8_t> value;
  std::vector<VersionNode> children;
};

bool ParseVersion(const std::vector<uint8_t>& data, VersionNode* root, std::string* error);
// A text value up to its terminating NUL.
std::u16string TextValue(const VersionNode& node);
const VersionNode* Child(const VersionNode& node, const std::u16string& key);

std::string Utf8(const std::u16string& text);

}  // namespace pe
