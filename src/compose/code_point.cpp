/*
 * Keeps one global entry in step with the units typed. While the table still matches,
 * FollowCodePoint feeds the entry and rules it out at the first unit that does not fit; after that
 * StepCodePoint adds digits, takes them back or turns the value into UTF-16 units.
 * ResetCodePointEntry has to run between sequences, or an entry once ruled out would stay so.
 */
#include "code_point.h"

#include "table.h"

CodePointEntry codePointEntry;

namespace {

constexpr uint16_t backspace = 0x08;
constexpr uint16_t enter = 0x0D;
constexpr uint16_t escape = 0x1B;
constexpr uint16_t space = 0x20;

int DigitOf(uint16_t unit) {
  if (unit >= '0' && unit <= '9') return unit - '0';
  if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
  if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
  return -1;
}

bool IsCharacter(uint32_t value) { return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF); }

// Takes a unit of the trigger or a digit after it; false for anything else.
bool TakeKey(const ComposeTable& table, uint16_t unit) {
  CodePointEntry& entry = codePointEntry;
  if (entry.matched < table.codePointTriggerLength) {
    if (table.codePointTrigger[entry.matched] != unit) return false;
    ++entry.matched;
    return true;
  }
  int digit = DigitOf(unit);
  // Six digits fill at most 24 bits, so the multiplication below cannot overflow.
  if (digit < 0 || entry.digits == maxCodePointDigits) return false;
  ++entry.digits;
  entry.value = entry.value * 16 + static_cast<uint32_t>(digit);
  return true;
}

bool TriggerTyped(const ComposeTable& table) { return codePointEntry.matched == table.codePointTriggerLength; }

EntryStep Complete(uint16_t* units, uint64_t& count) {
  uint32_t value = codePointEntry.value;
  if (codePointEntry.digits == 0 || !IsCharacter(value)) return EntryStep::Refused;
  if (value <= 0xFFFF) {
    units[0] = static_cast<uint16_t>(value);
    count = 1;
  } else {
    // For 0x1F600 the difference is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
    // 0x200, give 0xDE00.
    units[0] = static_cast<uint16_t>(0xD800 + ((value - 0x10000) >> 10));
    units[1] = static_cast<uint16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    count = 2;
  }
  return EntryStep::Complete;
}

}  // namespace

void FollowCodePoint(const ComposeTable& table, uint16_t unit) {
  if (codePointEntry.ruledOut) return;
  if (table.codePointTriggerLength == 0 || !TakeKey(table, unit)) codePointEntry.ruledOut = true;
}

EntryStep StepCodePoint(const ComposeTable& table, uint16_t unit, uint16_t* units, uint64_t& count) {
  CodePointEntry& entry = codePointEntry;
  if (entry.ruledOut || table.codePointTriggerLength == 0) return EntryStep::Refused;
  if (TakeKey(table, unit)) {
    entry.alone = true;
    return EntryStep::Goes;
  }
  if (!TriggerTyped(table)) return EntryStep::Refused;
  entry.alone = true;
  // Backspace without digits ends here, so the decrement below never wraps around from zero.
  if (unit == escape || (unit == backspace && entry.digits == 0)) return EntryStep::Ended;
  if (unit == backspace) {
    --entry.digits;
    // Each digit went in as the low four bits, so 0x1F6 becomes 0x1F again.
    entry.value >>= 4;
    return EntryStep::Goes;
  }
  if (unit == enter || unit == space) return Complete(units, count);
  return EntryStep::Refused;
}

void ResetCodePointEntry() { codePointEntry = CodePointEntry{}; }
