#include "matcher.h"

#include "../hook/output.h"
#include "../hook/own_input.h"
#include "../log/log.h"
#include "compose_state.h"
#include "table.h"

namespace {

// The edge that `unit` follows from `from`, or null when there is none.
// A published table is packed, so a step reads the edges the edge names;
// a table not packed (only tests make one) is looked up by its nodes. A
// leaf leads nowhere, and an edge without a target is no way on.
const TrieEdge* NextEdge(const ComposeTable& table, const TrieEdge& from, uint16_t unit) {
  if (table.edgeBlock != nullptr) return FollowEdge(table, from, unit);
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
  input.ki.dwExtraInfo = ownInputMark;
  return SendInput(1, &input, sizeof input);
}
