#include "parser.h"

#include "../log/log.h"
#include "include.h"

namespace {

const WCHAR* const expectedDeclaration = WIDE("unexpected token, expected declaration.");
const WCHAR* const expectedCharacterCode = WIDE("expected a character code.");
const WCHAR* const expectedSemicolon = WIDE("expected a semicolon.");
const WCHAR* const expectedItem = WIDE("expected a string or a character code.");
const WCHAR* const expectedColon = WIDE("expected a colon.");
const WCHAR* const malformedUtf8 = WIDE("malformed UTF-8 character detected");
const WCHAR* const invalidCodePoint = WIDE("invalid unicode code point: ");
const WCHAR* const sharedPrefix = WIDE("sequence would shadow or be shadowed by another one due to shared prefix.");
const WCHAR* const noteBefore = WIDE("  note: sequence declared in line ");
const WCHAR* const noteAfter = WIDE(" shares prefix.");
const WCHAR* const noteInFile = WIDE("  note: sequence declared in ");
const WCHAR* const noteMoreBefore = WIDE("  note: ");
const WCHAR* const noteMoreAfter = WIDE(" more sequences share prefix.");
const WCHAR* const expectedFileName = WIDE("expected a file name in quotes.");
const WCHAR* const controlInFileName = WIDE("a file name cannot hold a control character.");
const WCHAR* const badTrigger = WIDE("the code point trigger is 1 to 4 keys.");
const WCHAR* const badPause = WIDE("the hint's pause is \"100\" to \"10000\" milliseconds or \"off\".");
const WCHAR* const expectedBeepSwitch = WIDE("beep takes \"on\" or \"off\".");

constexpr WCHAR replacementCharacter = 0xFFFD;

// A text that names include anywhere, even inside a broken declaration, is
// read as a tree of files, whose errors name their files: the parse of a
// single file ends at the word, to start again as a tree's.
void ReadToken(ConfigParser& parser) {
  NextToken(parser.lexer, parser.token);
  if (parser.token.kind != TokenKind::Include || parser.declarations == nullptr) return;
  parser.includes = true;
  parser.lexer.cursor = parser.lexer.limit;
  parser.token.kind = TokenKind::End;
}

bool IsSurrogate(uint32_t value) { return value >= 0xD800 && value <= 0xDFFF; }

// The code point's one unit, or its surrogate pair, into room the caller
// has reserved.
void StoreCodePoint(UnitList& list, uint32_t value) {
  if (value > 0xFFFF) {
    value -= 0x10000;
    list.start[list.size++] = static_cast<WCHAR>(0xD800 + (value >> 10));
    value = 0xDC00 + (value & 0x3FF);
  }
  list.start[list.size++] = static_cast<WCHAR>(value);
}

// Decodes the rest of the sequence that `lead` (0xC0 or above) opens. Every
// byte it looks at is consumed, also the one that breaks the sequence.
// Returns false for a malformed sequence: a lead that starts none, a missing
// continuation byte, an overlong form, a surrogate or a value past U+10FFFF.
bool DecodeSequence(uint8_t lead, const uint8_t*& cursor, const uint8_t* end, uint32_t& value) {
  if (lead == 0xC0 || lead == 0xC1 || lead > 0xF4) return false;
  int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t v = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    if (cursor == end) return false;
    uint8_t next = *cursor;
    ++cursor;
    if (next < 0x80 || next > 0xBF) return false;
    v = (v << 6) | (next & 0x3Fu);
  }
  bool overlong = v <= 0x7F || (v <= 0x7FF && length > 2) || (v <= 0xFFFF && length > 3);
  if (overlong || v > 0x10FFFF || IsSurrogate(v)) return false;
  value = v;
  return true;
}

}  // namespace

// A byte below 0xC0 stands for itself, so a stray continuation byte becomes
// a Latin-1 character without complaint; each malformed sequence is
// reported and replaced by U+FFFD, and decoding goes on behind it.
void DecodeString(ConfigParser& parser, UnitList& list) {
  const uint8_t* cursor = parser.token.begin;
  const uint8_t* end = parser.token.end;
  // No byte gives more than one unit, nor a sequence more units than bytes.
  ReserveUnits(list, static_cast<uint64_t>(end - cursor));
  while (cursor < end) {
    uint8_t lead = *cursor;
    ++cursor;
    if (lead < 0xC0) {
      list.start[list.size++] = lead;
      continue;
    }
    uint32_t value = replacementCharacter;
    if (!DecodeSequence(lead, cursor, end, value)) ReportConfigError(parser, parser.token.line, malformedUtf8);
    // The room is there: a sequence of n bytes makes at most n units.
    StoreCodePoint(list, value);
  }
}

namespace {

void AppendNumberItem(ConfigParser& parser, UnitList& list) {
  uint32_t value = HexValue(parser.token.begin, parser.token.end);
  if (value > 0x10FFFF || IsSurrogate(value)) {
    ReportConfigError(parser, parser.token.line, invalidCodePoint, value, WIDE(""));
    return;
  }
  ReserveUnits(list, 2);
  StoreCodePoint(list, value);
}

void ParseComposeKeyDeclaration(ConfigParser& parser) {
  ReadToken(parser);
  if (parser.token.kind != TokenKind::Number) {
    ReportConfigError(parser, parser.token.line, expectedCharacterCode);
    SkipDeclaration(parser);
    return;
  }
  parser.table->composeKey = HexValue(parser.token.begin, parser.token.end);
  ReadToken(parser);
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
}

// A short sequence declared again and again after many longer ones would
// otherwise cost a note for each of them every time: the square of the
// file's size in error lines. Beyond this many, one line counts the rest.
constexpr uint64_t notesPerConflict = 20;

uint64_t NotesShown(uint64_t conflicts) { return conflicts < notesPerConflict ? conflicts : notesPerConflict; }

void ReportMoreNotes(ConfigParser& parser, uint64_t line, uint64_t conflicts) {
  if (conflicts <= notesPerConflict) return;
  ReportConfigNote(parser, line, noteMoreBefore, conflicts - notesPerConflict, noteMoreAfter);
}


// The file that declared the result: the parser's own when the table does
// not know.
uint32_t OriginOf(const ConfigParser& parser, uint64_t result) {
  const OriginList& origins = parser.table->origins;
  return result < origins.size ? origins.start[result] : parser.file;
}

const WCHAR* SourceOf(const ConfigParser& parser, uint64_t result) {
  return reinterpret_cast<const WCHAR*>(SourceName(*parser.table, OriginOf(parser, result)));
}

// The same report within a tree of files: each note names the file of the
// declaration it points at.
void ReportConflictsInTree(ConfigParser& parser, uint64_t line, const LineList& results, uint64_t total) {
  ReportConfigError(parser, line, sharedPrefix);
  for (uint64_t i = 0; i < NotesShown(results.size); ++i) {
    uint64_t other = parser.table->lines.start[results.start[i]];
    UnitList note = TakeUnitList(parser.spareLists);
    AppendText(note, noteInFile);
    AppendText(note, SourceOf(parser, results.start[i]));
    AppendText(note, WIDE(", line "));
    AppendDecimal(note, other);
    AppendText(note, noteAfter);
    AppendUnit(note, 0);
    ReportConfigNote(parser, line, note.start);
    ReturnUnitList(parser.spareLists, note);
  }
  ReportMoreNotes(parser, line, total);
}

// How a stored declaration stands to the file being parsed.
enum class Standing { Inside, Outside, Above };

Standing StandingOf(const ConfigParser& parser, uint64_t result) {
  uint32_t origin = OriginOf(parser, result);
  if (origin != parser.file && FileIsBelow(*parser.tree, origin, parser.file)) return Standing::Inside;
  if (origin != parser.file && FileIsBelow(*parser.tree, parser.file, origin)) return Standing::Above;
  return Standing::Outside;
}

void LogOverride(const ConfigParser& parser, uint64_t line, const char* what, uint64_t result) {
  LogLine(LogLevel::Info, "In ", LogWideText{parser.fileName}, ", line ", LogUnsigned{line}, ": ", what,
          LogWideText{SourceOf(parser, result)}, ", line ", LogUnsigned{parser.table->lines.start[result]}, ".");
}

// Within a tree of files a sequence overrides what the files it includes
// declared, gives way to what the files including it declared before their
// include, and conflicts, as in a single file, with everything else.
// A conflict with one of the first declarations it meets is decided by
// them; only where those all come from other files are the rest looked at,
// so that a short sequence declared again and again after many longer ones
// costs little each time.
void InsertInTree(ConfigParser& parser, const UnitList& sequence, const UnitList& result, uint64_t line) {
  ComposeTable& table = *parser.table;
  LineList found = {};
  uint64_t total = CollectConflictingResults(table, sequence.start, sequence.size, found, notesPerConflict);
  bool outside = false, above = false;
  for (uint64_t i = 0; i < found.size; ++i) {
    Standing standing = StandingOf(parser, found.start[i]);
    outside = outside || standing == Standing::Outside;
    above = above || standing == Standing::Above;
    if (!outside && i + 1 == found.size && found.size < total) {
      found.size = 0;
      CollectConflictingResults(table, sequence.start, sequence.size, found, total);
    }
  }
  if (outside) {
    ReportConflictsInTree(parser, line, found, total);
  } else if (above) {
    LogOverride(parser, line, "the sequence gives way to the one of ", found.start[0]);
  } else {
    for (uint64_t i = 0; i < found.size; ++i) {
      LogOverride(parser, line, "the sequence replaces the one of ", found.start[i]);
    }
    ReplaceSequence(table, sequence.start, sequence.size, result.start, result.size, line);
    AppendElement(table.origins, parser.file);
  }
  ReleaseLineList(found);
}

// Reads the result and inserts the declaration; the sequence is read already
// and the current token is its colon.
void ParseResult(ConfigParser& parser, const UnitList& sequence) {
  ReadToken(parser);
  UnitList result = TakeUnitList(parser.spareLists);
  ReadItems(parser, result);
  if (result.size == 0) {
    ReportConfigError(parser, parser.token.line, expectedItem);
    SkipDeclaration(parser);
    ReturnUnitList(parser.spareLists, result);
    return;
  }
  InsertInTree(parser, sequence, result, parser.token.line);
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
  ReturnUnitList(parser.spareLists, result);
}

// The same while a single file's declarations are collected: the result
// goes right behind its key, which begins at `key`. False when there is
// none.
bool CollectResult(ConfigParser& parser, uint64_t key) {
  ReadToken(parser);
  UnitList& units = parser.collectedUnits;
  uint64_t keyEnd = units.size;
  ReadItems(parser, units);
  if (units.size == keyEnd) {
    ReportConfigError(parser, parser.token.line, expectedItem);
    SkipDeclaration(parser);
    return false;
  }
  AddDeclarationAt(*parser.declarations, key, keyEnd - key, units.size - keyEnd, parser.token.line);
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
  return true;
}

// A single file's keys and results are read straight into the one list of
// units the table is built from, each key followed by its result; what a
// declaration with an error leaves there is taken back.
void ParseSequenceDeclaration(ConfigParser& parser) {
  ReadToken(parser);
  bool collecting = parser.declarations != nullptr;
  // Only a tree's sequence has a list of its own: left unset otherwise, as
  // zeroing it would cost every declaration of a single file a block store.
  UnitList taken;
  if (!collecting) taken = TakeUnitList(parser.spareLists);
  UnitList& sequence = collecting ? parser.collectedUnits : taken;
  uint64_t key = sequence.size;
  bool collected = false;
  ReadItems(parser, sequence);
  if (sequence.size == key) {
    ReportConfigError(parser, parser.token.line, expectedItem);
    SkipDeclaration(parser);
  } else if (parser.token.kind != TokenKind::Colon) {
    ReportConfigError(parser, parser.token.line, expectedColon);
    SkipDeclaration(parser);
  } else if (collecting) {
    collected = CollectResult(parser, key);
  } else {
    ParseResult(parser, sequence);
  }
  if (!collecting) {
    ReturnUnitList(parser.spareLists, taken);
  } else if (!collected) {
    sequence.size = key;
  }
}

// The include declaration: the word, a string naming the file, a semicolon.
// As with the compose key, a missing semicolon is reported and the file is
// still read.
void ParseIncludeDeclaration(ConfigParser& parser) {
  ReadToken(parser);
  if (parser.token.kind != TokenKind::String) {
    ReportConfigError(parser, parser.token.line, expectedFileName);
    SkipDeclaration(parser);
    return;
  }
  uint64_t line = parser.token.line;
  UnitList name = TakeUnitList(parser.spareLists);
  DecodeString(parser, name);
  ReadToken(parser);
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
  // No file name holds one (Windows forbids them); a NUL would cut the name
  // short and lead to another file, a line break would split the error line.
  bool control = false;
  for (uint64_t i = 0; i < name.size; ++i) control = control || name.start[i] < 0x20;
  if (name.size == 0) {
    ReportConfigError(parser, line, expectedFileName);
  } else if (control) {
    ReportConfigError(parser, line, controlInFileName);
  } else {
    AppendUnit(name, 0);
    IncludeFile(parser, name.start, line);
  }
  ReturnUnitList(parser.spareLists, name);
}

// The code point declaration: the word, the keys that begin code point
// entry, a semicolon; the last declaration read counts.
void ParseCodePointDeclaration(ConfigParser& parser) {
  ReadToken(parser);
  uint64_t line = parser.token.line;
  UnitList trigger = TakeUnitList(parser.spareLists);
  ReadItems(parser, trigger);
  if (trigger.size == 0) {
    ReportConfigError(parser, parser.token.line, badTrigger);
    SkipDeclaration(parser);
    ReturnUnitList(parser.spareLists, trigger);
    return;
  }
  // Named before a missing semicolon, as the error lines go in the order of
  // the text.
  if (trigger.size > maxTriggerLength) {
    ReportConfigError(parser, line, badTrigger);
  } else {
    ComposeTable& table = *parser.table;
    for (uint64_t i = 0; i < trigger.size; ++i) table.codePointTrigger[i] = trigger.start[i];
    table.codePointTriggerLength = static_cast<uint8_t>(trigger.size);
  }
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
  ReturnUnitList(parser.spareLists, trigger);
}

constexpr uint32_t shortestPause = 100;
constexpr uint32_t longestPause = 10000;

constexpr int64_t noPause = -1;
constexpr int64_t pauseOff = -2;

// The pause of "600" in milliseconds, pauseOff for "off", or noPause for
// neither. Past the longest pause, further digits only keep it too long.
int64_t PauseOf(const uint8_t* begin, const uint8_t* end) {
  static const char off[] = "off";
  if (end - begin == 3 && begin[0] == off[0] && begin[1] == off[1] && begin[2] == off[2]) return pauseOff;
  if (begin == end) return noPause;
  int64_t value = 0;
  for (const uint8_t* digit = begin; digit < end; ++digit) {
    if (*digit < '0' || *digit > '9') return noPause;
    if (value <= longestPause) value = value * 10 + (*digit - '0');
  }
  return value;
}

// The hint declaration: the word, the pause in decimal milliseconds or
// "off", in quotes, a semicolon.
void ParseHintDeclaration(ConfigParser& parser) {
  ReadToken(parser);
  if (parser.token.kind != TokenKind::String) {
    ReportConfigError(parser, parser.token.line, badPause);
    SkipDeclaration(parser);
    return;
  }
  int64_t pause = PauseOf(parser.token.begin, parser.token.end);
  if (pause == pauseOff) {
    parser.table->hintDelay = 0;
  } else if (pause == noPause || pause < shortestPause || pause > longestPause) {
    ReportConfigError(parser, parser.token.line, badPause);
  } else {
    parser.table->hintDelay = static_cast<uint32_t>(pause);
  }
  ReadToken(parser);
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
}

bool TokenSays(const Token& token, const char* word, uint64_t length) {
  if (static_cast<uint64_t>(token.end - token.begin) != length) return false;
  return memcmp(token.begin, word, length) == 0;
}

// The beep declaration: the word, "on" or "off", a semicolon. The last one
// read counts; as with the compose key, a missing semicolon is reported and
// the switch still taken.
void ParseBeepDeclaration(ConfigParser& parser) {
  ReadToken(parser);
  if (parser.token.kind != TokenKind::String) {
    ReportConfigError(parser, parser.token.line, expectedBeepSwitch);
    SkipDeclaration(parser);
    return;
  }
  if (TokenSays(parser.token, "off", 3)) {
    parser.table->beepOff = true;
  } else if (TokenSays(parser.token, "on", 2)) {
    parser.table->beepOff = false;
  } else {
    ReportConfigError(parser, parser.token.line, expectedBeepSwitch);
  }
  ReadToken(parser);
  ExpectToken(parser, TokenKind::Semicolon, expectedSemicolon);
}

// Where the place of an error begins: "In line N: ", or within a tree of
// files "In FILE, line N: ".
void AppendPlace(const ConfigParser& parser, ErrorList& errors, uint64_t line) {
  if (parser.fileName != nullptr) {
    AppendText(errors, WIDE("In "));
    AppendText(errors, parser.fileName);
    AppendText(errors, WIDE(", line "));
  } else {
    AppendText(errors, WIDE("In line "));
  }
  AppendDecimal(errors, line);
  AppendText(errors, WIDE(": "));
}

// Logs the error line just appended from `start` on, then ends it with
// CR LF. Its NUL takes the place the CR takes next, so the list grows
// exactly when it would have grown for the CR.
void LogErrorLine(ErrorList& errors, uint64_t start) {
  AppendUnit(errors, 0);
  LogLine(LogLevel::Error, LogWideText{errors.start + start});
  --errors.size;
  AppendText(errors, WIDE("\r\n"));
}

// Counts an error; false when it goes past the limit and is only counted.
bool KeepError(ErrorTally& tally) {
  tally.dropping = tally.kept >= keptErrorLimit;
  if (tally.dropping) {
    ++tally.dropped;
    return false;
  }
  ++tally.kept;
  return true;
}

// Where the next error line goes: the list, or while declarations are
// collected the errors that wait, the first keptErrorLimit of them; null
// for one that is only counted.
// Each of those that has a text notes how many declarations came before it:
// where it goes among their conflicts. The others come after the first
// keptErrorLimit errors whatever happens, so they are only counted.
ErrorList* ErrorTarget(ConfigParser& parser) {
  if (parser.declarations == nullptr) return &parser.errors;
  if (parser.deferredCount++ >= keptErrorLimit) return nullptr;
  AppendElement(parser.deferredAt, static_cast<uint32_t>(parser.declarations->records.size));
  return &parser.deferred;
}

// How far the waiting errors go that came before declaration `record`.
uint64_t DeferredBefore(const ConfigParser& parser, uint64_t from, uint64_t record) {
  uint64_t until = from;
  while (until < parser.deferredAt.size && parser.deferredAt.start[until] <= record) ++until;
  return until;
}

void EndErrorLine(ConfigParser& parser, ErrorList& errors, uint64_t start) {
  if (&errors == &parser.errors) {
    LogErrorLine(errors, start);
  } else {
    AppendText(errors, WIDE("\r\n"));
  }
}

void AppendNumberLine(ConfigParser& parser, ErrorList& errors, uint64_t line, const WCHAR* before, uint64_t number,
                      const WCHAR* after) {
  uint64_t start = errors.size;
  AppendPlace(parser, errors, line);
  AppendText(errors, before);
  AppendDecimal(errors, number);
  AppendText(errors, after);
  EndErrorLine(parser, errors, start);
}

void AppendNameLine(ConfigParser& parser, ErrorList& errors, uint64_t line, const WCHAR* before, const WCHAR* name,
                    const WCHAR* after) {
  uint64_t start = errors.size;
  AppendPlace(parser, errors, line);
  AppendText(errors, before);
  if (name != nullptr) AppendText(errors, name);
  if (after != nullptr) AppendText(errors, after);
  EndErrorLine(parser, errors, start);
}

// Reports the waiting errors up to the `until`th, from the `reported`th on,
// as if each came now; `cursor` is where the next one's text begins.
void ReportDeferred(ConfigParser& parser, uint64_t& reported, uint64_t& cursor, uint64_t until) {
  const ErrorList& deferred = parser.deferred;
  for (; reported < until; ++reported) {
    bool kept = KeepError(TallyOf(parser));
    // Past the first keptErrorLimit none is kept, and none has a text.
    if (reported >= keptErrorLimit) continue;
    uint64_t lineEnd = cursor;
    while (deferred.start[lineEnd] != WIDE('\r')) ++lineEnd;
    if (kept) {
      uint64_t start = parser.errors.size;
      for (uint64_t i = cursor; i < lineEnd; ++i) AppendUnit(parser.errors, deferred.start[i]);
      LogErrorLine(parser.errors, start);
    }
    cursor = lineEnd + 2;
  }
}

void ReportConflict(ConfigParser& parser, TableBuild& build, uint64_t record) {
  uint64_t line = build.declarations->records.start[record].line;
  ReportConfigError(parser, line, sharedPrefix);
  // Notes of a dropped error are dropped too: they are not even looked for.
  if (TallyOf(parser).dropping) return;
  uint64_t lines[notesPerConflict];
  uint64_t total = ConflictingLines(build, record, lines, notesPerConflict);
  for (uint64_t i = 0; i < NotesShown(total); ++i) ReportConfigNote(parser, line, noteBefore, lines[i], noteAfter);
  ReportMoreNotes(parser, line, total);
}

// The declarations' conflicts, among the other errors in the order of the
// file, then the table.
void BuildTable(ConfigParser& parser, DeclarationList& declarations) {
  parser.declarations = nullptr;
  UnitList& units = parser.collectedUnits;
  declarations.units = UnitPool{reinterpret_cast<uint16_t*>(units.start), units.size, units.capacity};
  units = UnitList{};
  TableBuild build;
  StartTableBuild(build, declarations);
  uint64_t reported = 0, cursor = 0;
  const GrowableList<uint32_t>& waiting = parser.deferredAt;
  for (uint64_t r = 0; r < build.count; ++r) {
    // Most declarations have no error waiting before them: a look at the
    // next one's place tells.
    if (reported < waiting.size && waiting.start[reported] <= r) {
      ReportDeferred(parser, reported, cursor, DeferredBefore(parser, reported, r));
    }
    if (!DeclarationKept(build, r)) ReportConflict(parser, build, r);
  }
  ReportDeferred(parser, reported, cursor, parser.deferredCount);
  ReleaseUnitList(parser.deferred);
  ReleaseList(parser.deferredAt);
  WriteTable(build, *parser.table);
}

// "… and 24,999,000 more errors": the count in groups of three digits.
void AppendDroppedCount(ErrorList& errors, uint64_t dropped) {
  uint64_t start = errors.size;
  AppendText(errors, WIDE("\u2026 and "));
  WCHAR digits[32];
  int count = 0;
  uint64_t value = dropped;
  do {
    if (count % 4 == 3) digits[count++] = u',';
    digits[count++] = static_cast<WCHAR>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) AppendUnit(errors, digits[--count]);
  AppendText(errors, dropped == 1 ? WIDE(" more error") : WIDE(" more errors"));
  LogErrorLine(errors, start);
}

}  // namespace

ErrorTally& TallyOf(ConfigParser& parser) { return parser.tally != nullptr ? *parser.tally : parser.ownTally; }

void ReportConfigError(ConfigParser& parser, uint64_t line, const WCHAR* message) {
  ReportConfigError(parser, line, message, nullptr, nullptr);
}

// While declarations are collected the tally waits too: the errors are
// counted as they are reported in order.
void ReportConfigError(ConfigParser& parser, uint64_t line, const WCHAR* before, uint64_t number, const WCHAR* after) {
  parser.ok = false;
  if (parser.declarations == nullptr && !KeepError(TallyOf(parser))) return;
  ErrorList* errors = ErrorTarget(parser);
  if (errors != nullptr) AppendNumberLine(parser, *errors, line, before, number, after);
}

void ReportConfigError(ConfigParser& parser, uint64_t line, const WCHAR* before, const WCHAR* name, const WCHAR* after) {
  parser.ok = false;
  if (parser.declarations == nullptr && !KeepError(TallyOf(parser))) return;
  ErrorList* errors = ErrorTarget(parser);
  if (errors != nullptr) AppendNameLine(parser, *errors, line, before, name, after);
}

void ReportConfigNote(ConfigParser& parser, uint64_t line, const WCHAR* before, uint64_t number, const WCHAR* after) {
  if (TallyOf(parser).dropping) return;
  AppendNumberLine(parser, parser.errors, line, before, number, after);
}

void ReportConfigNote(ConfigParser& parser, uint64_t line, const WCHAR* text) {
  if (TallyOf(parser).dropping) return;
  AppendNameLine(parser, parser.errors, line, text, nullptr, nullptr);
}

void SkipDeclaration(ConfigParser& parser) {
  while (parser.token.kind != TokenKind::Semicolon && parser.token.kind != TokenKind::End) ReadToken(parser);
  ReadToken(parser);
}

void ExpectToken(ConfigParser& parser, TokenKind kind, const WCHAR* message) {
  if (parser.token.kind == kind) {
    ReadToken(parser);
    return;
  }
  ReportConfigError(parser, parser.token.line, message);
}

void ReadItems(ConfigParser& parser, UnitList& list) {
  for (;;) {
    if (parser.token.kind == TokenKind::Number) {
      AppendNumberItem(parser, list);
    } else if (parser.token.kind == TokenKind::String) {
      DecodeString(parser, list);
    } else {
      return;
    }
    ReadToken(parser);
  }
}

namespace {

void StartParser(ConfigParser& parser, const uint8_t* start, const uint8_t* limit, ComposeTable& table) {
  parser = ConfigParser{};
  parser.token.kind = TokenKind::Invalid;
  parser.lexer = StartLexer(start, limit);
  parser.table = &table;
  parser.ok = true;
}

}  // namespace

void ReadConfiguration(ConfigParser& parser, const uint8_t* start, const uint8_t* limit, ComposeTable& table,
                       const WCHAR* name) {
  StartParser(parser, start, limit, table);
  parser.declarations = &parser.collected;
  ParseDeclarations(parser);
  if (!parser.includes) return;
  // Nothing of the first parse was reported yet: it all waited for the
  // table to be built.
  ReleaseConfigParser(parser);
  table = ComposeTable{};
  StartParser(parser, start, limit, table);
  ConfigTree tree = {};
  StartTree(tree, parser, name);
  ParseDeclarations(parser);
  ReleaseTree(tree);
}

void FinishConfiguration(ConfigParser& parser) {
  if (parser.declarations != nullptr) BuildTable(parser, parser.collected);
  if (parser.ownTally.dropped != 0) AppendDroppedCount(parser.errors, parser.ownTally.dropped);
}

void ParseConfiguration(ConfigParser& parser, const uint8_t* start, const uint8_t* limit, ComposeTable& table,
                        const WCHAR* name) {
  ReadConfiguration(parser, start, limit, table, name);
  FinishConfiguration(parser);
}

void ParseDeclarations(ConfigParser& parser) {
  ReadToken(parser);
  for (;;) {
    switch (parser.token.kind) {
      case TokenKind::Plus:
        ParseSequenceDeclaration(parser);
        break;
      case TokenKind::Colon:
        ParseComposeKeyDeclaration(parser);
        break;
      case TokenKind::Include:
        ParseIncludeDeclaration(parser);
        break;
      case TokenKind::CodePoint:
        ParseCodePointDeclaration(parser);
        break;
      case TokenKind::Hint:
        ParseHintDeclaration(parser);
        break;
      case TokenKind::Beep:
        ParseBeepDeclaration(parser);
        break;
      case TokenKind::End:
        ReleaseUnitListPool(parser.spareLists);
        return;
      default:
        ReportConfigError(parser, parser.token.line, expectedDeclaration);
        SkipDeclaration(parser);
        break;
    }
  }
}

void ReleaseConfigParser(ConfigParser& parser) {
  ReleaseUnitList(parser.collectedUnits);
  ReleaseList(parser.deferredAt);
  ReleaseList(parser.collected.records);
  ReleaseList(parser.collected.units);
  ReleaseUnitList(parser.errors);
  ReleaseUnitList(parser.deferred);
  ReleaseUnitListPool(parser.spareLists);
}
