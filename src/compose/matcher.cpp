#include "matcher.h"

#include "../hook/output.h"
#include "../hook/own_input.h"
#include "../log/log.h"
#include "code_point.h"
#include "compose_state.h"
#include "table.h"

namespace {

// For the tip of a failed sequence; the count goes on past the room.
void KeepTyped(uint16_t unit) {
  if (composeState.typedCount < typedRoom) composeState.typed[composeState.typedCount] = unit;
  ++composeState.typedCount;
}

void RejectSequence() {
  AbortSequence();
  LogLine(LogLevel::Hook, "No matching sequence found.");
}

// The sequence is complete: its result is typed if the window the
// sequence was typed into still has the foreground. After the compose
// release the hook asks that at each press, before the key's characters
// come here; with the compose key held it does not, and the result must
// land where the sequence was typed all the same.
void TypeIfStillInFront(const uint16_t* units, uint64_t length) {
  if (composeState.hookState == HookState::CollectingHeld && GetForegroundWindow() != composeState.targetWindow) {
    AbortSequence();
    LogLine(LogLevel::Hook, "Foreground window changed. Stopping collecting.");
    return;
  }
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
  TypeResult(units, length);
}

void CompleteSequence(const ComposeTable& table, const TrieEdge& leaf) {
  ResultSpan result = ResultAt(table, leaf.target);
  if (result.length == 0) {
    RejectSequence();
    return;
  }
  TypeIfStillInFront(table.pool.start + result.offset, result.length);
}

// The character typed by its code point stays here while it goes out.
uint16_t codePointUnits[2];

// A unit for code point entry, where the table has no way on.
void EnterCodePoint(const ComposeTable& table, uint16_t unit) {
  uint64_t count = 0;
  switch (StepCodePoint(table, unit, codePointUnits, count)) {
    case EntryStep::Goes:
      break;
    case EntryStep::Complete:
      TypeIfStillInFront(codePointUnits, count);
      break;
    case EntryStep::Ended:
      ForgetSequence();
      break;
    case EntryStep::Refused:
      RejectSequence();
      break;
  }
}

}  // namespace

void MatchCharacter(uint16_t unit) {
  if (composeState.hookState != HookState::CollectingHeld && composeState.hookState != HookState::Collecting) {
    LogLine(LogLevel::Hook, "Spurious character (not collecting): ", LogUnsigned{unit});
    return;
  }
  // Every typed unit passes here and nothing in a step opens or closes the
  // log, so asking once spares the commonest step, to an inner edge, its
  // second call.
  const bool logging = LogEnabled(LogLevel::Hook);
  if (logging) LogLine(LogLevel::Hook, "Got character: ", LogUnsigned{unit});
  const ComposeTable& table = *composeState.table;
  KeepTyped(unit);
  const TrieEdge* edge = codePointEntry.alone ? nullptr : FollowEdge(table, *composeState.position, unit);
  if (edge == nullptr) {
    EnterCodePoint(table, unit);
    return;
  }
  FollowCodePoint(table, unit);
  if (!edge->isLeaf) {
    composeState.position = edge;
    if (logging) LogLine(LogLevel::Hook, "Prefix matches, continue collecting.");
  } else {
    CompleteSequence(table, *edge);
  }
}

UINT SendKeyEvent(uint16_t virtualKey, uint16_t scanCode, uint32_t flags) {
  INPUT input;
  OwnKeyEvent(input, virtualKey, scanCode, flags);
  return SendInput(1, &input, sizeof input);
}
