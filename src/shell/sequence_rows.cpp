#include "sequence_rows.h"

#include "names.h"

namespace {

// A space typed as a key shows as an open box, ␣.
constexpr WCHAR openBox = 0x2423;

struct UnitRange {
  uint16_t first;
  uint16_t last;
};

// Control characters, spaces other than the plain one, zero-width and
// direction marks, variation selectors, the byte-order mark and lone
// surrogates, and the tags beyond the BMP: shown by name, as they would
// show as nothing or as a box.
const UnitRange invisible[] = {
    {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F},
    {0x3000, 0x3000}, {0xD800, 0xDFFF}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

bool Invisible(uint32_t c) {
  if (c > 0xFFFF) return c >= 0xE0000 && c <= 0xE0FFF;
  for (const UnitRange& range : invisible) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

void Append(UnitPool& list, uint32_t unit) { AppendElement(list, static_cast<uint16_t>(unit)); }

void AppendCodePoint(UnitPool& list, uint32_t c) {
  if (c < 0x10000) {
    Append(list, c);
    return;
  }
  Append(list, 0xD800 + ((c - 0x10000) >> 10));
  Append(list, 0xDC00 + ((c - 0x10000) & 0x3FF));
}

void AppendName(UnitPool& list, uint32_t c) {
  Append(list, 'U');
  Append(list, '+');
  int digits = 4;
  while (digits < 6 && (c >> (4 * digits)) != 0) ++digits;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) Append(list, "0123456789ABCDEF"[(c >> shift) & 15]);
}

// How a column writes its characters.
enum class Column { Keys, Result, CodePoints };

// Visible characters as they are; invisible ones by name, set apart by a
// space from what is next to them. In the keys a space is ␣, so that a
// plain space there only ever sets a name apart. The code points column
// names every character.
void AppendColumn(UnitPool& list, const uint16_t* units, uint64_t length, Column column) {
  bool afterName = false;
  for (uint64_t at = 0; at < length;) {
    bool first = at == 0;
    uint32_t c = NextCodePoint(units, length, at);
    bool name = column == Column::CodePoints || Invisible(c);
    if ((name || afterName) && !first) Append(list, ' ');
    if (name) {
      AppendName(list, c);
    } else if (column == Column::Keys && c == ' ') {
      Append(list, openBox);
    } else {
      AppendCodePoint(list, c);
    }
    afterName = name;
  }
}

// Upper case the way the invariant locale has it, the same for every user;
// a unit keeps its place, so offsets stay valid. In pieces that an int can
// count, never splitting a surrogate pair.
void FoldUnits(uint16_t* units, uint64_t length) {
  constexpr uint64_t piece = uint64_t{1} << 20;
  while (length > 0) {
    uint64_t count = length < piece ? length : piece;
    if (count < length && IsHigh(units[count - 1])) --count;
    WCHAR* text = reinterpret_cast<WCHAR*>(units);
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, static_cast<int>(count), text, static_cast<int>(count));
    units += count;
    length -= count;
  }
}

// Within a configuration of several files, the name of the file that
// declared the result, without its folder, and a tab.
void AppendSource(const ComposeTable& table, UnitPool& list, uint64_t result) {
  if (result >= table.origins.size) return;
  const uint16_t* name = SourceName(table, table.origins.start[result]);
  if (name == nullptr) return;
  const uint16_t* start = name;
  for (const uint16_t* p = name; *p != 0; ++p) {
    if (*p == '\\' || *p == '/') start = p + 1;
  }
  for (const uint16_t* p = start; *p != 0; ++p) Append(list, *p);
  Append(list, '\t');
}

// With names, a tab and the result's name end the row's text; the name
// and its search words are kept for the filter.
void AppendRowName(SequenceRows& rows, SequenceRow& row, const uint16_t* units, uint64_t length) {
  if (nameStore.file.data == nullptr) return;
  row.name = rows.names.size;
  AppendTextName(nameStore, rows.names, units, length);
  row.nameLength = rows.names.size - row.name;
  Append(rows.texts, '\t');
  for (uint64_t i = row.name; i < rows.names.size && rows.names.start[i] != 1; ++i) Append(rows.texts, rows.names.start[i]);
}

// A node of the walk, the next of its edges to follow, and the unit of the
// edge that led to it.
struct WalkStep {
  Continuations edges;
  uint64_t next;
  uint16_t unit;
};

// A row for the leaf reached by `last` below the steps of the walk: the
// keys are the units of the edges that led there.
void AddRow(const ComposeTable& table, SequenceRows& rows, const WalkStep* steps, uint64_t depth, uint16_t last,
            uint64_t result) {
  ResultSpan span = ResultAt(table, result);
  const uint16_t* units = table.pool.start + span.offset;
  SequenceRow row{rows.texts.size, rows.folded.size, depth, span.length, result, 0, 0};
  for (uint64_t i = 1; i < depth; ++i) Append(rows.folded, steps[i].unit);
  Append(rows.folded, last);
  AppendColumn(rows.texts, rows.folded.start + row.folded, row.keysLength, Column::Keys);
  // A NUL between sequence and result: no filter holds one (the field
  // cannot), so no match runs from the one into the other.
  Append(rows.folded, 0);
  Append(rows.texts, '\t');
  AppendColumn(rows.texts, units, span.length, Column::Result);
  Append(rows.texts, '\t');
  AppendSource(table, rows.texts, result);
  AppendColumn(rows.texts, units, span.length, Column::CodePoints);
  AppendRowName(rows, row, units, span.length);
  Append(rows.texts, 0);
  AppendElements(rows.folded, units, span.length);
  rows.rows[rows.count++] = row;
}

// Code point entry as a row: its keys, what it types and how, e.g.
// "u…  any character  its hexadecimal code point, Enter or Space".
void AddCodePointRule(const ComposeTable& table, SequenceRows& rows) {
  if (table.codePointTriggerLength == 0) return;
  static const char how[] = "its hexadecimal code point, Enter or Space";
  static const uint16_t what[] = {'a', 'n', 'y', ' ', 'c', 'h', 'a', 'r', 'a', 'c', 't', 'e', 'r'};
  constexpr uint64_t whatLength = sizeof what / sizeof what[0];
  SequenceRow row{rows.texts.size, rows.folded.size, table.codePointTriggerLength, 0, codePointRule};
  AppendElements(rows.folded, table.codePointTrigger, table.codePointTriggerLength);
  AppendColumn(rows.texts, table.codePointTrigger, table.codePointTriggerLength, Column::Keys);
  Append(rows.texts, 0x2026);
  Append(rows.texts, '\t');
  Append(rows.folded, 0);
  AppendElements(rows.folded, what, whatLength);
  AppendElements(rows.texts, what, whatLength);
  Append(rows.texts, '\t');
  if (table.origins.size > 0) Append(rows.texts, '\t');
  for (const char* c = how; *c != 0; ++c) Append(rows.texts, *c);
  Append(rows.texts, 0);
  row.resultLength = whatLength;
  rows.rows[rows.count++] = row;
  rows.rules = 1;
}

bool Contains(const uint16_t* text, uint64_t length, const uint16_t* part, uint64_t partLength) {
  if (partLength > length) return false;
  for (uint64_t at = 0; at + partLength <= length; ++at) {
    uint64_t i = 0;
    while (i < partLength && text[at + i] == part[i]) ++i;
    if (i == partLength) return true;
  }
  return false;
}

int HexDigit(WCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point a filter names: "U+" or "u+" and up to six hexadecimal
// digits, or the digits alone; -1 when it names none.
int64_t CodePointQuery(const WCHAR* filter, uint64_t length) {
  uint64_t at = length >= 2 && (filter[0] == 'U' || filter[0] == 'u') && filter[1] == '+' ? 2 : 0;
  if (length == at || length - at > 6) return -1;
  int64_t value = 0;
  for (; at < length; ++at) {
    int digit = HexDigit(filter[at]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value <= 0x10FFFF ? value : -1;
}

bool ResultHolds(const ComposeTable& table, const SequenceRow& row, int64_t codePoint) {
  if (row.result == codePointRule) return false;
  ResultSpan span = ResultAt(table, row.result);
  const uint16_t* units = table.pool.start + span.offset;
  for (uint64_t at = 0; at < span.length;) {
    if (NextCodePoint(units, span.length, at) == static_cast<uint32_t>(codePoint)) return true;
  }
  return false;
}

// Names are searched word by word; anything but an ASCII letter or digit
// ends a word, and every other character is part of one.
bool IsWordUnit(uint16_t unit) {
  return unit >= 0x80 || (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
}

uint64_t WordLength(const uint16_t* text, uint64_t length, uint64_t at) {
  uint64_t end = at;
  while (end < length && IsWordUnit(text[end])) ++end;
  return end - at;
}

bool Begins(const uint16_t* word, uint64_t wordLength, const uint16_t* part, uint64_t partLength) {
  if (partLength > wordLength) return false;
  for (uint64_t i = 0; i < partLength; ++i) {
    if (word[i] != part[i]) return false;
  }
  return true;
}

// 2 when a word of the text is `part`, 1 when one begins with it, else 0.
int WordMatch(const uint16_t* text, uint64_t length, const uint16_t* part, uint64_t partLength) {
  int best = 0;
  for (uint64_t at = 0; at < length;) {
    uint64_t word = WordLength(text, length, at);
    if (word > 0 && Begins(text + at, word, part, partLength)) best = word == partLength ? 2 : best > 0 ? best : 1;
    at += word > 0 ? word : 1;
  }
  return best;
}

// The words of a letter's name a user leaves out: "a acute" is the small
// Latin letter.
// Each ends in a space.
const char unsaidWords[] = "LATIN SMALL LETTER WITH ";

bool Unsaid(const uint16_t* word, uint64_t length) {
  for (const char* unsaid = unsaidWords; *unsaid != 0;) {
    uint64_t i = 0;
    while (i < length && word[i] == static_cast<uint8_t>(unsaid[i])) ++i;
    if (i == length && unsaid[i] == ' ') return true;
    while (*unsaid++ != ' ') {
    }
  }
  return false;
}

constexpr uint32_t notFound = 255;
// A row found by its keys, its result or a code point comes after names
// that are the query's words with at most one more, and before the others:
// ":euro_banknote:" holds "euro", but "euro" is the euro sign.
constexpr uint32_t foundElsewhere = 3;

// Lower is closer: 1, two more for each word of the query that only begins
// a word of the name, one more for each word of the name shown that no word
// of the query begins; notFound when a word of the query begins none, or
// the query has no words.
uint32_t NameScore(const uint16_t* name, uint64_t nameLength, const uint16_t* query, uint64_t length) {
  uint32_t score = 1;
  bool words = false;
  for (uint64_t at = 0; at < length;) {
    uint64_t word = WordLength(query, length, at);
    if (word > 0) {
      int match = WordMatch(name, nameLength, query + at, word);
      if (match == 0) return notFound;
      if (match == 1) score += 2;
      words = true;
    }
    at += word > 0 ? word : 1;
  }
  if (!words) return notFound;
  for (uint64_t at = 0; at < nameLength && name[at] != 1;) {
    uint64_t word = WordLength(name, nameLength, at);
    bool said = word == 0 || Unsaid(name + at, word);
    for (uint64_t q = 0; !said && q < length;) {
      uint64_t part = WordLength(query, length, q);
      said = part > 0 && Begins(name + at, word, query + q, part);
      q += part > 0 ? part : 1;
    }
    if (!said) ++score;
    at += word > 0 ? word : 1;
  }
  return score < notFound ? score : notFound - 1;
}

// The rows of each score from the best to `worst`, each in table order.
void ShowByScore(SequenceRows& rows, uint32_t worst) {
  rows.shownCount = 0;
  for (uint32_t score = 0; score <= worst; ++score) {
    for (uint64_t i = 0; i < rows.count; ++i) {
      if (rows.scores[i] == score) rows.shown[rows.shownCount++] = i;
    }
  }
}

int AppendDecimal(WCHAR* buffer, int at, uint64_t value) {
  WCHAR digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<WCHAR>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) buffer[at++] = digits[--count];
  return at;
}

int AppendText(WCHAR* buffer, int at, const char* text) {
  while (*text != 0) buffer[at++] = static_cast<WCHAR>(*text++);
  return at;
}

}  // namespace

template <>
const char* ListDescription<WalkStep>() {
  return "GrowableList<WalkStep> too long";
}

// Depth first along the sorted edges: the rows come in the order of their
// sequences. An explicit stack, as a sequence can be as long as the
// configuration makes it: it grows as deep as the longest sequence. The
// first step, the root's node, has no unit.
void BuildSequenceRows(const ComposeTable& table, SequenceRows& rows) {
  uint64_t results = table.results.size + (table.codePointTriggerLength != 0 ? 1 : 0);
  if (results > 0) {
    rows.rows = static_cast<SequenceRow*>(Allocate(static_cast<size_t>(results) * sizeof(SequenceRow)));
    rows.shown = static_cast<uint64_t*>(Allocate(static_cast<size_t>(results) * sizeof(uint64_t)));
    rows.scores = static_cast<uint8_t*>(Allocate(static_cast<size_t>(results)));
  }
  AddCodePointRule(table, rows);
  if (table.results.size > 0 && table.root.target >= 0 && !table.root.isLeaf) {
    GrowableList<WalkStep> steps = {};
    AppendElement(steps, WalkStep{ContinuationsOf(table, table.root), 0, 0});
    while (steps.size > 0) {
      WalkStep& step = steps.start[steps.size - 1];
      if (step.next == step.edges.count) {
        --steps.size;
        continue;
      }
      const TrieEdge& edge = step.edges.first[step.next++];
      if (edge.target < 0) continue;
      if (edge.isLeaf) {
        AddRow(table, rows, steps.start, steps.size, edge.unit, static_cast<uint64_t>(edge.target));
      } else {
        AppendElement(steps, WalkStep{ContinuationsOf(table, edge), 0, edge.unit});
      }
    }
    ReleaseList(steps);
  }
  FoldUnits(rows.folded.start, rows.folded.size);
  FoldUnits(rows.names.start, rows.names.size);
  FilterSequenceRows(table, rows, nullptr, 0);
}

void ReleaseSequenceRows(SequenceRows& rows) {
  Release(rows.rows);
  Release(rows.shown);
  ReleaseList(rows.texts);
  ReleaseList(rows.folded);
  ReleaseList(rows.names);
  Release(rows.scores);
  rows = SequenceRows{};
}

void FilterSequenceRows(const ComposeTable& table, SequenceRows& rows, const WCHAR* filter, uint64_t length) {
  if (length > maxFilterLength) length = maxFilterLength;
  uint16_t query[maxFilterLength];
  for (uint64_t i = 0; i < length; ++i) query[i] = filter[i];
  FoldUnits(query, length);
  int64_t codePoint = CodePointQuery(filter, length);
  uint32_t worst = 0;
  for (uint64_t i = 0; i < rows.count; ++i) {
    const SequenceRow& row = rows.rows[i];
    uint64_t folded = row.keysLength + 1 + row.resultLength;
    bool shown = length == 0 || Contains(rows.folded.start + row.folded, folded, query, length) ||
                 (codePoint >= 0 && ResultHolds(table, row, codePoint));
    uint32_t score = NameScore(rows.names.start + row.name, row.nameLength, query, length);
    if (shown && score > foundElsewhere) score = foundElsewhere;
    rows.scores[i] = static_cast<uint8_t>(score);
    if (score != notFound && score > worst) worst = score;
  }
  ShowByScore(rows, worst);
}

const WCHAR* ShownRowText(const SequenceRows& rows, uint64_t index) {
  return reinterpret_cast<const WCHAR*>(rows.texts.start + rows.rows[rows.shown[index]].text);
}

void CountText(const SequenceRows& rows, WCHAR* buffer) {
  // The rule is row 0, shown wherever its score puts it.
  uint64_t ruleShown = 0;
  for (uint64_t i = 0; i < rows.shownCount && rows.rules != 0; ++i) ruleShown += rows.shown[i] == 0 ? 1 : 0;
  uint64_t sequences = rows.count - rows.rules;
  int at = AppendDecimal(buffer, 0, rows.shownCount - ruleShown);
  at = AppendText(buffer, at, " of ");
  at = AppendDecimal(buffer, at, sequences);
  at = AppendText(buffer, at, sequences == 1 ? " sequence" : " sequences");
  buffer[at] = 0;
}
