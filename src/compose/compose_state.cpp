// Ending a sequence is a change of the compose state alone: the matcher,
// the hook and the reload all end sequences, and none of them needs the
// others for it.
#include "compose_state.h"

#include "code_point.h"
#include "../hook/look.h"
#include "table.h"

ComposeState composeState;

void ReturnToRoot() {
  ResetCodePointEntry();
  composeState.position = composeState.table != nullptr ? &composeState.table->root : nullptr;
  composeState.typedCount = 0;
}

// The look is the hidden window's business: the signal only posts to it.
void AbortSequence() {
  composeState.hookState = HookState::Idle;
  if (composeState.table == nullptr || !composeState.table->beepOff) MessageBeep(MB_ICONERROR);
  SignalFailedSequence();
  ReturnToRoot();
}

void ForgetSequence() {
  if (composeState.hookState == HookState::Disabled) return;
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
}
