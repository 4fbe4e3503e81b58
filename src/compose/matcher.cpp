#include "matcher.h"

#include "../hook/hook.h"
#include "../log/log.h"
#include "compose_state.h"
#include "table.h"

namespace {

// The edge that `unit` follows from `from`, or null when there is none.
// A leaf leads nowhere, and an edge without a target is no way on.
const TrieEdge* NextEdge(const ComposeTable& table, const TrieEdge& from, uint16_t unit) {
  if (from.isLeaf || from.target < 0) return nullptr;
  const TrieNode& node = table.nodes.start[from.target];
  uint64_t index = FindEdge(node, unit);
  if (index == node.edges.size) return nullptr;
  const TrieEdge& edge = node.edges.start[index];
  if (edge.unit != unit || edge.target < 0) return nullptr;
  return &edge;
}

void RejectSequence() {
  AbortSequence();
  LogLine(LogLevel::Hook, "No matching sequence found.");
}

// One SendInput call per batch, and a batch holds any ordinary result
// whole: the events of one call reach the window one after another, so no
// key typed meanwhile lands inside the result. A result longer than a batch
// never has a batch end between the two halves of a surrogate pair.
constexpr uint64_t batchSize = 256;

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// A Unicode key-down; the system makes the character of it without a key-up.
void UnicodeKeyDown(INPUT& input, uint16_t unit) {
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = unit;
  input.ki.dwFlags = KEYEVENTF_UNICODE;
}

void SendResult(const ComposeTable& table, const ResultSpan& result) {
  LogLine(LogLevel::Hook, "Sequence found, sending.");
  const uint16_t* units = table.pool.start + result.offset;
  INPUT batch[batchSize];
  for (uint64_t at = 0; at < result.length;) {
    uint64_t count = result.length - at < batchSize ? result.length - at : batchSize;
    if (at + count < result.length && IsHighSurrogate(units[at + count - 1])) --count;
    for (uint64_t i = 0; i < count; ++i) {
      LogLine(LogLevel::Hook, "Sending character: ", LogUnsigned{units[at + i]});
      UnicodeKeyDown(batch[i], units[at + i]);
    }
    SendInput(static_cast<UINT>(count), batch, sizeof(INPUT));
    at += count;
  }
}

// A leaf was reached: type its result if the window the sequence was typed
// into still has the foreground.
void CompleteSequence(const ComposeTable& table, const TrieEdge& leaf) {
  const ResultSpan& result = table.results.start[leaf.target];
  if (result.length == 0) {
    RejectSequence();
    return;
  }
  if (GetForegroundWindow() != composeState.targetWindow) {
    AbortSequence();
    LogLine(LogLevel::Hook, "Foreground window changed. Stopping collecting.");
    return;
  }
  composeState.hookState = HookState::Idle;
  composeState.position = &table.root;
  SendResult(table, result);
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
  const TrieEdge* edge = NextEdge(table, *composeState.position, unit);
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
  return SendInput(1, &input, sizeof input);
}
