/*
 * Parses a PE32+ file held in memory, and the dialog, menu and version templates carried in
 * resources. ReadImage loads the file into image->file and fills the section table before it
 * follows the import and resource directories, because OffsetOf needs the sections to turn an
 * address into a file offset. The template parsers take a resource's bytes on their own and need
 * no image. Integer fields are read through Cursor, whose ok flag stays cleared after a bad read,
 * and Fail hands the reason for a failure to the caller.
 */
#include "pe_reader.h"

#include <stdio.h>

namespace pe {
namespace {

// Reads little-endian fields from a byte range; any read past its end clears
// ok and yields zeros, so a caller checks once after a run of reads.
struct Cursor {
  const std::vector<uint8_t>& data;
  size_t pos;
  size_t end;
  bool ok = true;

  // A range that does not fit the data starts out with ok cleared, so the first read already
  // yields zero and the caller's usual check catches it.
  Cursor(const std::vector<uint8_t>& d, size_t start, size_t limit) : data(d), pos(start), end(limit) {
    if (end > data.size() || pos > end) ok = false;
  }
  // ok is tested first: a cursor the constructor rejected may have pos beyond end, and the
  // unsigned difference would wrap to a huge count.
  bool Has(size_t n) const { return ok && end - pos >= n; }
  uint64_t Little(size_t n) {
    if (!Has(n)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    // The lowest byte comes first whatever the host's byte order: 4D 5A becomes 0x4D | 0x5A << 8 =
    // 0x5A4D.
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
  uint8_t U8() { return static_cast<uint8_t>(Little(1)); }
  uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
  uint64_t U64() { return Little(8); }
  void Skip(size_t n) {
    if (!Has(n)) ok = false;
    else pos += n;
  }
  // Aligns to a multiple of four counted from base.
  void Align4(size_t base) {
    // With base 0, pos 10 moves to 12 and pos 12 stays. The skipped bytes are not looked at.
    while (ok && (pos - base) % 4 != 0) {
      if (pos == end) return;  // the last field may end unpadded
      ++pos;
    }
  }
  std::u16string WideString() {
    std::u16string s;
    for (;;) {
      uint16_t c = U16();
      // A failed read also returns 0, so ok tells a real terminator from the end of the range. The
      // terminator is consumed but not stored.
      if (!ok || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  NameOrNumber Field() {
    NameOrNumber f{};
    uint16_t first = U16();
    // The first word decides the form: 0xFFFF announces a number in the next word, 0 is an empty
    // field, and another value is already the first character of a string, so it is kept before
    // the rest is read.
    if (first == 0xFFFF) {
      f.isNumber = true;
      f.number = U16();
    } else if (first != 0) {
      f.text.push_back(static_cast<char16_t>(first));
      f.text += WideString();
    }
    return f;
  }
};

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

// The file offset of size bytes at a relative virtual address, or false when
// they do not lie in one section's raw data.
bool OffsetOf(const Image& image, uint64_t rva, uint64_t size, size_t* offset) {
  for (const Section& s : image.sections) {
    // The smaller of the two sizes counts, as bytes past rawSize have no place in the file. A
    // virtualSize of 0 falls back to rawSize. With rawSize 0x200 and virtualSize 0x150 the span is
    // 0x150.
    uint64_t span = s.rawSize < s.virtualSize || s.virtualSize == 0 ? s.rawSize : s.virtualSize;
    // The lower bound is tested first so that the subtraction cannot wrap.
    if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
    uint64_t inSection = rva - s.virtualAddress;
    // inSection is below span and span is at most rawSize, so this difference stays positive.
    if (size > s.rawSize - inSection) return false;
    uint64_t at = s.rawOffset + inSection;
    if (at + size > image.file.size()) return false;
    *offset = static_cast<size_t>(at);
    return true;
  }
  return false;
}

bool ReadAsciiAt(const Image& image, uint32_t rva, std::string* out) {
  size_t at = 0;
  if (!OffsetOf(image, rva, 1, &at)) return false;
  out->clear();
  // The text ends at a zero byte, which is left out; reaching the end of the file without one is a
  // failure.
  for (size_t i = at; i < image.file.size(); ++i) {
    if (image.file[i] == 0) return true;
    out->push_back(static_cast<char>(image.file[i]));
  }
  return false;
}

bool ReadImports(Image* image, uint32_t rva, uint32_t size, std::string* error) {
  // An absent directory is no error; the image simply has no imports.
  if (rva == 0 || size == 0) return true;
  for (uint32_t index = 0;; ++index) {
    size_t at = 0;
    // Descriptors are 20 bytes each. size does not bound the loop: the list ends at a descriptor
    // whose lookup, name and thunks fields are all zero.
    if (!OffsetOf(*image, static_cast<uint64_t>(rva) + index * 20ull, 20, &at)) {
      return Fail(error, "import descriptor outside the image");
    }
    Cursor c(image->file, at, at + 20);
    uint32_t lookup = c.U32();
    c.Skip(8);  // time stamp and forwarder chain
    uint32_t name = c.U32();
    uint32_t thunks = c.U32();
    if (lookup == 0 && name == 0 && thunks == 0) return true;
    Import import;
    if (!ReadAsciiAt(*image, name, &import.dll)) return Fail(error, "import name outside the image");
    // Some linkers leave the lookup table out. In the file the thunk table holds the same entries,
    // so it serves instead.
    uint32_t table = lookup != 0 ? lookup : thunks;
    for (uint32_t k = 0;; ++k) {
      size_t entryAt = 0;
      if (!OffsetOf(*image, static_cast<uint64_t>(table) + k * 8ull, 8, &entryAt)) {
        return Fail(error, "import lookup table outside the image");
      }
      Cursor e(image->file, entryAt, entryAt + 8);
      uint64_t entry = e.U64();
      if (entry == 0) break;
      // The top bit marks an import by ordinal, held in the low 16 bits: 0x8000000000000011 is
      // stored as "#17".
      if (entry >> 63) {
        std::string ordinal = std::to_string(entry & 0xFFFF);
        ordinal.insert(ordinal.begin(), '#');
        import.functions.push_back(ordinal);
        continue;
      }
      std::string function;
      // The address points at a two-byte hint before the name, hence the + 2. Larger entries are
      // refused first, because the cast would drop their upper bits.
      if (entry > 0xFFFFFFFFull || !ReadAsciiAt(*image, static_cast<uint32_t>(entry) + 2, &function)) {
        return Fail(error, "imported name outside the image");
      }
      import.functions.push_back(function);
    }
    image->imports.push_back(import);
  }
}

// What stays the same during the walk. Directory, name and leaf offsets in the tree count from
// base, while the leaf's data address is relative to the image and goes through OffsetOf.
struct ResourceWalk {
  Image* image;
  size_t base;   // file offset of the root directory
  size_t limit;  // end of the resource data's raw bytes
  uint32_t baseRva;
};

bool ReadResourceId(const ResourceWalk& w, uint32_t raw, ResourceId* id) {
  *id = ResourceId{};
  // With the top bit clear the value is the number itself and must fit 16 bits; with it set, the
  // other 31 bits are the offset of a string.
  if ((raw & 0x80000000u) == 0) {
    if (raw > 0xFFFF) return false;
    id->number = static_cast<uint16_t>(raw);
    return true;
  }
  id->isName = true;
  Cursor c(w.image->file, w.base + (raw & 0x7FFFFFFFu), w.limit);
  // The string is counted, not terminated: one word of length in characters, then the characters.
  uint16_t length = c.U16();
  for (uint16_t i = 0; i < length; ++i) id->name.push_back(static_cast<char16_t>(c.U16()));
  return c.ok;
}

// Walks type, name and language levels; path holds the ids above this one.
bool ReadResourceDirectory(const ResourceWalk& w, uint32_t offset, int depth, ResourceId* path,
                           std::string* error) {
  Cursor c(w.image->file, w.base + offset, w.limit);
  c.Skip(12);
  // Entries with names and entries with numbers are counted separately but follow each other in
  // the same eight-byte form, so one loop reads both.
  uint32_t entries = static_cast<uint32_t>(c.U16()) + c.U16();
  if (!c.ok) return Fail(error, "resource directory outside the section");
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t rawId = c.U32();
    uint32_t target = c.U32();
    if (!c.ok) return Fail(error, "resource entry outside the section");
    // Each entry overwrites its level's slot, while the slots above keep the ids of the enclosing
    // directories. At a leaf all three are therefore set.
    if (!ReadResourceId(w, rawId, &path[depth])) return Fail(error, "bad resource name");
    bool isDirectory = (target & 0x80000000u) != 0;
    // Levels 0 and 1 must hold directories and level 2 must hold data. This also ends the
    // recursion when a damaged offset points back to a directory above.
    if (isDirectory != (depth < 2)) return Fail(error, "resource tree is not three levels deep");
    if (isDirectory) {
      if (!ReadResourceDirectory(w, target & 0x7FFFFFFFu, depth + 1, path, error)) return false;
      continue;
    }
    Cursor leaf(w.image->file, w.base + target, w.limit);
    uint32_t dataRva = leaf.U32();
    uint32_t size = leaf.U32();
    uint32_t codePage = leaf.U32();
    size_t at = 0;
    if (!leaf.ok || !OffsetOf(*w.image, dataRva, size, &at)) return Fail(error, "resource data outside the image");
    if (path[2].isName) return Fail(error, "resource language given as a name");
    Resource r;
    r.type = path[0];
    r.name = path[1];
    r.language = path[2].number;
    r.codePage = codePage;
    r.data.assign(w.image->file.begin() + static_cast<long>(at), w.image->file.begin() + static_cast<long>(at + size));
    w.image->resources.push_back(r);
  }
  return true;
}

bool ReadResources(Image* image, uint32_t rva, uint32_t size, std::string* error) {
  if (rva == 0 || size == 0) return true;
  size_t at = 0;
  if (!OffsetOf(*image, rva, 16, &at)) return Fail(error, "resource directory outside the image");
  size_t limit = image->file.size();
  for (const Section& s : image->sections) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) limit = s.rawOffset + s.rawSize;
  }
  // Cursor rejects a limit past the data, so a section that claims more bytes than the file has is
  // cut to the file's end.
  if (limit > image->file.size()) limit = image->file.size();
  ResourceWalk w{image, at, limit, rva};
  ResourceId path[3] = {};
  return ReadResourceDirectory(w, 0, 0, path, error);
}

}  // namespace

bool ReadImage(const std::string& path, Image* image, std::string* error) {
  *image = Image{};
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(error, "cannot open " + path);
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) image->file.insert(image->file.end(), chunk, chunk + got);
  fclose(f);

  Cursor dos(image->file, 0, image->file.size());
  if (dos.U16() != 0x5A4D) return Fail(error, "no MZ header");
  dos.pos = 0x3C;
  // The four bytes at 0x3C give the file offset of the PE signature.
  uint32_t peAt = dos.U32();
  Cursor c(image->file, peAt, image->file.size());
  if (!dos.ok || !c.ok || c.U32() != 0x00004550) return Fail(error, "no PE signature");
  image->machine = c.U16();
  uint16_t sectionCount = c.U16();
  c.Skip(12);  // time stamp, symbol table, symbol count
  uint16_t optionalSize = c.U16();
  c.Skip(2);  // characteristics
  // The fields below are found by their offsets from here. These hold for the PE32+ layout, so
  // magic is checked before the others are read.
  size_t optionalAt = c.pos;
  image->magic = c.U16();
  if (!c.ok || image->magic != 0x20B) return Fail(error, "not a PE32+ image");
  c.pos = optionalAt + 16;
  image->entryPoint = c.U32();
  c.pos = optionalAt + 24;
  image->imageBase = c.U64();
  c.pos = optionalAt + 68;
  image->subsystem = c.U16();
  c.pos = optionalAt + 108;
  uint32_t directoryCount = c.U32();
  uint32_t directories[16][2] = {};
  // A file may declare more than the 16 directories kept here. Those it does not declare stay
  // zero, which ReadImports and ReadResources take as absent.
  for (uint32_t i = 0; i < directoryCount && i < 16; ++i) {
    directories[i][0] = c.U32();
    directories[i][1] = c.U32();
  }
  // The directories begin at 108 + 4 = 112 and take 8 bytes each, so a full set needs 112 + 8 * 16
  // = 240 bytes.
  if (!c.ok || optionalSize < 112 + 8 * (directoryCount < 16 ? directoryCount : 16)) {
    return Fail(error, "optional header too short");
  }
  // The section table follows the declared size of the optional header, not the place where
  // reading stopped.
  c.pos = optionalAt + optionalSize;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    Section s;
    for (int k = 0; k < 8; ++k) {
      char ch = static_cast<char>(c.U8());
      // Shorter names are padded with zeros, and a name of eight characters has no terminator.
      if (ch != 0) s.name.push_back(ch);
    }
    s.virtualSize = c.U32();
    s.virtualAddress = c.U32();
    s.rawSize = c.U32();
    s.rawOffset = c.U32();
    c.Skip(16);
    image->sections.push_back(s);
  }
  if (!c.ok) return Fail(error, "section table outside the file");
  // Directory 1 is the import table and 2 the resource tree. If the imports fail, the resources
  // are not read.
  return ReadImports(image, directories[1][0], directories[1][1], error) &&
         ReadResources(image, directories[2][0], directories[2][1], error);
}

// Ignores the language, so the first match in tree order wins. The pointer leads into
// image.resources and lasts only while that vector is unchanged.
const Resource* FindResource(const Image& image, uint16_t type, uint16_t name) {
  for (const Resource& r : image.resources) {
    if (!r.type.isName && r.type.number == type && !r.name.isName && r.name.number == name) return &r;
  }
  return nullptr;
}

bool ParseDialog(const std::vector<uint8_t>& data, Dialog* dialog, std::string* error) {
  *dialog = Dialog{};
  Cursor c(data, 0, data.size());
  dialog->style = c.U32();
  // An extended template has 0xFFFF as its second word, which lands in the upper half of this
  // value. Its fields are laid out differently, so it is refused before more is read.
  if (c.ok && (dialog->style >> 16) == 0xFFFF) return Fail(error, "extended dialog template");
  dialog->exStyle = c.U32();
  uint16_t count = c.U16();
  dialog->x = static_cast<int16_t>(c.U16());
  dialog->y = static_cast<int16_t>(c.U16());
  dialog->cx = static_cast<int16_t>(c.U16());
  dialog->cy = static_cast<int16_t>(c.U16());
  dialog->menu = c.Field();
  dialog->windowClass = c.Field();
  dialog->title = c.WideString();
  // Without this flag the two fields are absent, and reading them would eat into the first
  // control.
  if (dialog->style & 0x40) {  // DS_SETFONT
    dialog->pointSize = c.U16();
    dialog->font = c.WideString();
  }
  // Testing c.ok keeps a damaged count from adding thousands of empty items after the data has run
  // out.
  for (uint16_t i = 0; i < count && c.ok; ++i) {
    c.Align4(0);
    DialogItem item{};
    item.style = c.U32();
    item.exStyle = c.U32();
    item.x = static_cast<int16_t>(c.U16());
    item.y = static_cast<int16_t>(c.U16());
    item.cx = static_cast<int16_t>(c.U16());
    item.cy = static_cast<int16_t>(c.U16());
    item.id = c.U16();
    item.windowClass = c.Field();
    item.title = c.Field();
    item.extraBytes = c.U16();
    c.Skip(item.extraBytes);
    dialog->items.push_back(item);
  }
  if (!c.ok) return Fail(error, "dialog template cut short");
  c.Align4(0);
  // Padding up to a multiple of four was passed over just above; anything beyond it is an error.
  if (c.pos != data.size()) return Fail(error, "bytes after the last control");
  return true;
}

namespace {

bool ParseMenuItems(Cursor& c, std::vector<MenuEntry>* items, int depth) {
  // ParseMenu starts at 0, so nine levels are accepted; the cap bounds the recursion on damaged
  // data.
  if (depth > 8) return false;
  for (;;) {
    MenuEntry e{};
    e.flags = c.U16();
    if ((e.flags & 0x10) == 0) e.id = c.U16();  // MF_POPUP has no identifier
    e.text = c.WideString();
    if (!c.ok) return false;
    // A popup's entries come straight after its text and end with their own MF_END, after which
    // this list goes on. The popup's own end flag is therefore tested only once its children are
    // read.
    if ((e.flags & 0x10) && !ParseMenuItems(c, &e.children, depth + 1)) return false;
    items->push_back(e);
    if (e.flags & 0x80) return true;  // MF_END
  }
}

// Reads one block and, recursively, the blocks inside it. The length counts from its own field and
// covers key, value and children, so it is at least the 6 bytes of the three leading words.
bool ParseVersionNode(Cursor& outer, VersionNode* node, std::string* error) {
  size_t start = outer.pos;
  uint16_t length = outer.U16();
  if (!outer.ok || length < 6 || length > outer.end - start) return Fail(error, "version block length out of range");
  // Ending the inner cursor with the block keeps a child from reading into its parent's next
  // sibling. Both cursors share the same data, so alignment still counts from the start of the
  // resource.
  Cursor c(outer.data, start + 2, start + length);
  node->valueLength = c.U16();
  node->type = c.U16();
  node->key = c.WideString();
  c.Align4(0);
  // For text the stored length counts characters: 6 means 12 bytes.
  size_t valueBytes = node->type == 1 ? node->valueLength * 2u : node->valueLength;
  if (!c.Has(valueBytes)) return Fail(error, "version value longer than its block");
  node->value.assign(c.data.begin() + static_cast<long>(c.pos), c.data.begin() + static_cast<long>(c.pos + valueBytes));
  c.pos += valueBytes;
  for (;;) {
    c.Align4(0);
    if (!c.ok) return Fail(error, "version block cut short");
    if (c.pos == c.end) break;
    VersionNode child{};
    if (!ParseVersionNode(c, &child, error)) return false;
    node->children.push_back(child);
  }
  // The padding after a block is not part of its length; the parent's loop aligns before it reads
  // the next child.
  outer.pos = start + length;
  return true;
}

}  // namespace

bool ParseMenu(const std::vector<uint8_t>& data, std::vector<MenuEntry>* items, std::string* error) {
  items->clear();
  Cursor c(data, 0, data.size());
  uint16_t version = c.U16();
  uint16_t headerSize = c.U16();
  if (!c.ok || version != 0) return Fail(error, "not a classic menu template");
  c.Skip(headerSize);
  if (!ParseMenuItems(c, items, 0)) return Fail(error, "menu template cut short");
  // Unlike a dialog, a menu may not even end in padding.
  if (c.pos != data.size()) return Fail(error, "bytes after the last menu item");
  return true;
}

bool ParseVersion(const std::vector<uint8_t>& data, VersionNode* root, std::string* error) {
  *root = VersionNode{};
  Cursor c(data, 0, data.size());
  if (!ParseVersionNode(c, root, error)) return false;
  c.Align4(0);
  if (c.pos != data.size()) return Fail(error, "bytes after the version block");
  return true;
}

std::u16string TextValue(const VersionNode& node) {
  std::u16string s;
  // Characters are two bytes, low byte first; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
    char16_t ch = static_cast<char16_t>(node.value[i] | (node.value[i + 1] << 8));
    if (ch == 0) break;
    s.push_back(ch);
  }
  return s;
}

// Looks at direct children only and compares the key exactly, case included. The result points
// into node.
const VersionNode* Child(const VersionNode& node, const std::u16string& key) {
  for (const VersionNode& child : node.children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // U+00E9 becomes C3 A9: the upper bits 3 go into the lead byte, the low six bits 0x29 into
      // the next.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // U+1F600 becomes F0 9F 98 80.
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace pe
