// Code point entry: the configured trigger keys, then hexadecimal digits,
// then Enter or Space type that character. It never shadows a sequence:
// while the keys typed are still a way into the table the table follows
// them, and code point entry only takes over at the first key where no
// sequence goes on (so a sequence that begins with the trigger and a digit
// keeps working, and so does code point entry after it). Backspace takes
// back a digit, Escape ends the entry quietly.
#pragma once

#include <stdint.h>

struct ComposeTable;

// No code point has more digits; a seventh is a mistake.
constexpr uint8_t maxCodePointDigits = 6;

struct CodePointEntry {
  bool ruledOut;    // the keys typed so far are no trigger followed by digits
  bool alone;       // the table gave up at a key code point entry took
  uint8_t matched;  // units of the trigger typed
  uint8_t digits;   // digits typed after the trigger
  uint32_t value;
};

// Between sequences all zero: a sequence may still become an entry.
extern CodePointEntry codePointEntry;

enum class EntryStep : uint8_t {
  Goes,      // the unit was taken, collecting goes on
  Complete,  // Enter or Space: the character in `units` is to be typed
  Ended,     // Escape, or Backspace with no digit left: over, no beep
  Refused,   // no entry goes on with this unit, or the value is no character
};

// While the table follows the keys: keeps the entry's view of them, so that
// it can take over at the first key the table has no way on for.
void FollowCodePoint(const ComposeTable& table, uint16_t unit);
// A unit the table has no way on for (or any unit once the entry is
// alone). For Complete, `units` gets the character's one or two UTF-16
// units and `count` their number.
EntryStep StepCodePoint(const ComposeTable& table, uint16_t unit, uint16_t* units, uint64_t& count);
// A sequence ended: the next one begins afresh.
void ResetCodePointEntry();
