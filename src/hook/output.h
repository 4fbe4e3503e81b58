// Typing a sequence's result. The hook types a result that fits in one
// batch itself, in one SendInput call, before it returns: the events of one
// call reach the window one after another, and input queued before them
// waits for them (held_back.h), so the result lands exactly where the
// sequence was typed. A longer result would keep the hook busy
// past the system's timeout (the keyboard of the whole desktop waits for
// it, and Windows removes a hook that does not return in time), so the hook
// types the first batch and the window thread the rest, one batch per
// posted message, while the hook holds back the keys typed meanwhile
// (held_back.h). A batch never ends between the two halves of a surrogate
// pair.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// The most units one SendInput call types, inside the hook or on the window
// thread. Under Wine each event passes back through the hook inside the
// call: one call of 32 units took 3 to 22 ms there, of 256 units 24 to
// 192 ms, and a hook call is to stay under 50 ms. On Windows the call only
// queues the events.
constexpr uint64_t outputBatch = 32;

enum class OutputStage : uint8_t {
  None = 0,       // nothing pending: keys are decided as they come
  Typing = 1,     // the rest of a result goes out from the window thread
  Replaying = 2,  // the result is out; the held keys go back one by one
};

struct Output {
  const uint16_t* units;  // the result's units, in the published table
  uint64_t length;
  uint64_t sent;
  OutputStage stage;
  bool replayInFlight;  // a replayed event was sent and has not arrived yet
  // VELM's own events sent and not yet back through the hook. SendInput puts
  // them behind the input queued already (another program's keys sent in
  // one call with the one being decided, keys that waited for a busy
  // program): what comes before them is held back and replayed after them.
  uint32_t ownOnTheWay;
};

extern Output output;

// Types a result: the first batch now, the rest from the window thread.
void TypeResult(const uint16_t* units, uint64_t length);

// The window thread's turn (WM_CONTINUE_OUTPUT): the next batch, or, once
// the result is out, the next held key.
void ContinueOutput();

// Asks the window thread for its next turn.
void PostContinueOutput();
