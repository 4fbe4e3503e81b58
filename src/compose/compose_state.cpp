// Ending a sequence is a change of the compose state alone: the matcher,
// the hook and the reload all end sequences, and none of them needs the
// others for it.
#include "compose_state.h"

#include "code_point.h"
#include "table.h"

ComposeState composeState;

void ReturnToRoot() {
  ResetCodePointEntry();
  composeState.position = composeState.table != nullptr ? &composeState.table->root : nullptr;
}

void AbortSequence() {
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
  MessageBeep(MB_ICONERROR);
}

void ForgetSequence() {
  if (composeState.hookState == HookState::Disabled) return;
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
}
