#include "names.h"

NameStore nameStore;

namespace {

// The file: "VELMNAM1", the counts of ranges and blocks and where the
// blocks' offsets begin; the ranges (first and last code point, a prefix to
// which the code point is added in hexadecimal); the offsets of the blocks
// and of the end; the blocks of entries sorted by key. An entry: the key's
// length in units and its units, then the name as the bytes it shares with
// the name before it in its block and the bytes that follow (UTF-8).
const uint8_t magic[8] = {'V', 'E', 'L', 'M', 'N', 'A', 'M', '1'};
constexpr uint64_t headerSize = 20;
constexpr uint64_t rangeSize = 9;
// A file larger than this is no names file, and is not read at all.
constexpr uint64_t largestFile = 16777216;
constexpr uint32_t longestName = 255;
// Beyond this many characters a text's names end in " …".
constexpr uint32_t mostNamed = 16;
// The byte between the name shown and its search words.
constexpr uint8_t wordsFollow = 1;

uint32_t Read32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The entries of a block, one after another.
struct Entry {
  const uint8_t* at;
  const uint8_t* end;
  const uint8_t* key;
  uint32_t keyLength;
  uint32_t nameLength;
  uint8_t name[longestName];
};

void StartBlock(const NameStore& store, uint64_t block, Entry& entry) {
  const uint8_t* offsets = store.file.data + store.blockOffsets + 4 * block;
  entry.at = store.file.data + Read32(offsets);
  entry.end = store.file.data + Read32(offsets + 4);
  entry.nameLength = 0;
}

// The next entry of the block, or false at its end or where the entry does
// not fit in it.
bool NextEntry(Entry& entry) {
  uint64_t left = static_cast<uint64_t>(entry.end - entry.at);
  if (left == 0) return false;
  uint32_t keyLength = entry.at[0];
  if (keyLength == 0 || left < 3 + 2 * uint64_t{keyLength}) return false;
  const uint8_t* name = entry.at + 1 + 2 * keyLength;
  uint32_t shared = name[0], added = name[1];
  if (shared > entry.nameLength || shared + added > longestName || left - 3 - 2 * keyLength < added) return false;
  entry.key = entry.at + 1;
  entry.keyLength = keyLength;
  memcpy(entry.name + shared, name + 2, added);
  entry.nameLength = shared + added;
  entry.at = name + 2 + added;
  return true;
}

// The entry's key against `units`, unit by unit, as the file sorts them.
int CompareKey(const Entry& entry, const uint16_t* units, uint64_t length) {
  for (uint64_t i = 0; i < entry.keyLength && i < length; ++i) {
    uint32_t unit = entry.key[2 * i] | static_cast<uint32_t>(entry.key[2 * i + 1]) << 8;
    if (unit != units[i]) return unit < units[i] ? -1 : 1;
  }
  return entry.keyLength < length ? -1 : entry.keyLength > length ? 1 : 0;
}

bool CheckRanges(const NameStore& store) {
  const uint8_t* data = store.file.data;
  uint64_t at = headerSize;
  for (uint32_t i = 0; i < store.rangeCount; ++i) {
    if (store.blockOffsets - at < rangeSize) return false;
    uint64_t next = at + rangeSize + data[at + 8];
    if (Read32(data + at) > Read32(data + at + 4) || Read32(data + at + 4) > 0x10FFFF || next > store.blockOffsets)
      return false;
    at = next;
  }
  return at == store.blockOffsets;
}

// Every block lies between the offsets table and the end, in order, holds
// at least one entry, and its entries fit and come in the order of their
// keys, across blocks too.
bool CheckBlocks(const NameStore& store) {
  const uint8_t* data = store.file.data;
  uint64_t entries = store.blockOffsets + 4 * (uint64_t{store.blockCount} + 1);
  if (entries > store.file.length || Read32(data + store.blockOffsets) != entries ||
      Read32(data + entries - 4) != store.file.length)
    return false;
  uint16_t before[longestName];
  uint64_t beforeLength = 0;
  Entry entry;
  for (uint64_t block = 0; block < store.blockCount; ++block) {
    const uint8_t* offsets = data + store.blockOffsets + 4 * block;
    // Checked before the block is read: a later block's offset that is out
    // of order is found only after this one.
    if (Read32(offsets) >= Read32(offsets + 4) || Read32(offsets + 4) > store.file.length) return false;
    StartBlock(store, block, entry);
    while (entry.at != entry.end) {
      if (!NextEntry(entry) || (beforeLength > 0 && CompareKey(entry, before, beforeLength) <= 0)) return false;
      for (uint32_t i = 0; i < entry.keyLength; ++i) before[i] = entry.key[2 * i] | entry.key[2 * i + 1] << 8;
      beforeLength = entry.keyLength;
    }
  }
  return true;
}

bool CheckNames(NameStore& store) {
  const uint8_t* data = store.file.data;
  if (store.file.length < headerSize) return false;
  for (int i = 0; i < 8; ++i) {
    if (data[i] != magic[i]) return false;
  }
  store.rangeCount = Read32(data + 8);
  store.blockCount = Read32(data + 12);
  store.blockOffsets = Read32(data + 16);
  return store.blockOffsets >= headerSize && store.blockOffsets <= store.file.length && CheckRanges(store) &&
         CheckBlocks(store);
}

// The entry whose key is `units`: in the last block whose first key is not
// above them.
bool FindEntry(const NameStore& store, const uint16_t* units, uint64_t length, Entry& entry) {
  if (store.blockCount == 0) return false;
  uint64_t low = 0, high = store.blockCount;
  while (high - low > 1) {
    uint64_t middle = low + (high - low) / 2;
    // The block's first key; its name is not needed.
    StartBlock(store, middle, entry);
    entry.key = entry.at + 1;
    entry.keyLength = entry.at[0];
    if (CompareKey(entry, units, length) <= 0) {
      low = middle;
    } else {
      high = middle;
    }
  }
  StartBlock(store, low, entry);
  while (NextEntry(entry)) {
    int order = CompareKey(entry, units, length);
    if (order >= 0) return order == 0;
  }
  return false;
}

void Append(UnitPool& list, uint32_t unit) { AppendElement(list, static_cast<uint16_t>(unit)); }

// UTF-8 as the file has it; what does not decode is still bounded by the
// bytes given.
void AppendUtf8(UnitPool& list, const uint8_t* bytes, uint64_t length) {
  for (uint64_t i = 0; i < length;) {
    uint32_t c = bytes[i++];
    if (c >= 0xC0) {
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      c &= 0x3F >> more;
      for (; more > 0 && i < length; --more) c = c << 6 | (bytes[i++] & 0x3F);
    }
    if (c < 0x10000) {
      Append(list, c);
    } else if (c <= 0x10FFFF) {
      Append(list, 0xD800 + ((c - 0x10000) >> 10));
      Append(list, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

void AppendText(UnitPool& list, const char* text) {
  while (*text != 0) Append(list, static_cast<uint8_t>(*text++));
}

// A name of a range: its prefix and the code point in four to six digits.
bool AppendRangeName(const NameStore& store, UnitPool& list, uint32_t c) {
  const uint8_t* range = store.file.data + headerSize;
  for (uint32_t i = 0; i < store.rangeCount; ++i, range += rangeSize + range[8]) {
    if (c < Read32(range) || c > Read32(range + 4)) continue;
    AppendUtf8(list, range + rangeSize, range[8]);
    int digits = 4;
    while (digits < 6 && (c >> (4 * digits)) != 0) ++digits;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) Append(list, "0123456789ABCDEF"[(c >> shift) & 15]);
    return true;
  }
  return false;
}

// One character's part: the name shown, or the search words after it.
bool AppendPart(const NameStore& store, UnitPool& list, uint32_t c, bool words) {
  uint16_t key[2] = {static_cast<uint16_t>(c), 0};
  uint64_t keyLength = 1;
  if (c > 0xFFFF) {
    key[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
    key[1] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    keyLength = 2;
  }
  Entry entry;
  if (!FindEntry(store, key, keyLength, entry)) return !words && AppendRangeName(store, list, c);
  uint32_t split = 0;
  while (split < entry.nameLength && entry.name[split] != wordsFollow) ++split;
  if (!words) {
    AppendUtf8(list, entry.name, split);
  } else if (split < entry.nameLength) {
    Append(list, ' ');
    AppendUtf8(list, entry.name + split + 1, entry.nameLength - split - 1);
  }
  return true;
}

}  // namespace

uint32_t NextCodePoint(const uint16_t* units, uint64_t length, uint64_t& at) {
  uint32_t unit = units[at++];
  if (unit >= 0xD800 && unit <= 0xDBFF && at < length && units[at] >= 0xDC00 && units[at] <= 0xDFFF)
    return 0x10000 + ((unit - 0xD800) << 10) + (units[at++] - 0xDC00u);
  return unit;
}

bool TakeNames(NameStore& store, ConfigText& file) {
  ReleaseNames(store);
  store.file = file;
  file = ConfigText{};
  if (store.file.data != nullptr && CheckNames(store)) return true;
  ReleaseNames(store);
  return false;
}

bool LoadNames(NameStore& store) {
  WCHAR* path = BesideProgram(WIDE("velm-names.bin"));
  ConfigText file = {};
  bool read = path != nullptr && ReadDiskFile(path, file, largestFile);
  Release(path);
  return read ? TakeNames(store, file) : (ReleaseNames(store), false);
}

void ReleaseNames(NameStore& store) {
  ReleaseConfigText(store.file);
  store = NameStore{};
}

void AppendTextName(const NameStore& store, UnitPool& list, const uint16_t* units, uint64_t length) {
  if (store.file.data == nullptr || length == 0) return;
  Entry entry;
  if (FindEntry(store, units, length, entry)) {
    AppendUtf8(list, entry.name, entry.nameLength);
    return;
  }
  uint32_t named = 0;
  uint64_t at = 0;
  for (; at < length && named < mostNamed;) {
    uint64_t size = list.size;
    if (named > 0) AppendText(list, " + ");
    if (AppendPart(store, list, NextCodePoint(units, length, at), false)) {
      ++named;
    } else {
      list.size = size;
    }
  }
  if (at < length) {
    Append(list, ' ');
    Append(list, 0x2026);
  }
  Append(list, wordsFollow);
  for (at = 0; at < length;) AppendPart(store, list, NextCodePoint(units, length, at), true);
}
