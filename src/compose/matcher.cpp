#include "matcher.h"

#include "../hook/output.h"
#include "../hook/own_input.h"
#include "../log/log.h"
#include "compose_state.h"
#include "table.h"

namespace {

void RejectSequence() {
  AbortSequence();
  LogLine(LogLevel::Hook, "No matching sequence found.");
}

// A leaf was reached: type its result if the window the sequence was typed
// into still has the foreground. After the compose release the hook asks
// that at each press, before the key's characters come here; with the
// compose key held it does not, and the result must land where the
// sequence was typed all the same.
void CompleteSequence(const ComposeTable& table, const TrieEdge& leaf) {
  const ResultSpan& result = table.results.start[leaf.target];
  if (result.length == 0) {
    RejectSequence();
    return;
  }
  if (composeState.hookState == HookState::CollectingHeld && GetForegroundWindow() != composeState.targetWindow) {
    AbortSequence();
    LogLine(LogLevel::Hook, "Foreground window changed. Stopping collecting.");
    return;
  }
  composeState.hookState = HookState::Idle;
  composeState.position = &table.root;
  TypeResult(table.pool.start + result.offset, result.length);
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
  const TrieEdge* edge = FollowEdge(table, *composeState.position, unit);
  if (edge == nullptr) {
    RejectSequence();
  } else if (!edge->isLeaf) {
    composeState.position = edge;
    if (logging) LogLine(LogLevel::Hook, "Prefix matches, continue collecting.");
  } else {
    CompleteSequence(table, *edge);
  }
}

UINT SendKeyEvent(uint16_t virtualKey, uint16_t scanCode, uint32_t flags) {
  INPUT input;
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = scanCode;
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = ownInputMark;
  return SendInput(1, &input, sizeof input);
}
