#include "held_back.h"

#include "../log/log.h"
// Only the hidden window's handle: without it nobody replays held keys.
#include "../shell/window.h"
#include "elevation.h"
#include "key_owners.h"
#include "output.h"
#include "own_input.h"

namespace {

// A ring of the held events, oldest first.
KBDLLHOOKSTRUCT held[heldCapacity];
uint32_t first;
uint32_t count;
// By the keys' places (AltGr's left Ctrl apart from the user's):
// Keys whose press is held and whose release is not yet.
bool heldDown[256];
// Keys whose press found no place: their release, still to come, goes
// nowhere either.
bool dropped[256];
// Keys whose held press could not be replayed: their release, held after
// it, goes nowhere either. Apart from the above, as a held release of the
// key can come before the release of a press dropped later.
bool unreplayed[256];
// Keys whose release is held with no press of theirs held after it.
bool releaseHeld[256];

void Push(const KBDLLHOOKSTRUCT& event) {
  held[(first + count) % heldCapacity] = event;
  ++count;
}

// The output is over. A key whose press found no place is the hook's until
// its release, which goes nowhere either.
void EndOutput() {
  output.stage = OutputStage::None;
  for (int i = 0; i < 256; ++i) {
    if (dropped[i] || unreplayed[i]) heldKeys[i].owner = KeyOwner::Earlier;
    heldDown[i] = dropped[i] = unreplayed[i] = releaseHeld[i] = false;
  }
}

void PopFront() {
  first = (first + 1) % heldCapacity;
  --count;
  if (count == 0) EndOutput();
}

void Hold(const KBDLLHOOKSTRUCT& event) {
  uint32_t vk = KeyPlace(event);
  if ((event.flags & LLKHF_UP) != 0) {
    if (dropped[vk]) {
      dropped[vk] = false;
      return;
    }
    // Releases without presses (another program's) must not run past the
    // ring either.
    if (count == heldCapacity) return;
    heldDown[vk] = false;
    releaseHeld[vk] = true;
    Push(event);
    return;
  }
  if (count + heldReleaseRoom >= heldCapacity) {
    // An auto-repeat of a key down already (its press held here, or gone to
    // the system or to the hook before) is only lost; a new press goes with
    // its release, so that nothing is left down. After a release held, a
    // press is a new one: else a key the system has down, tapped on and on,
    // would fill the ring with its releases.
    const HeldKey& key = heldKeys[vk];
    if (releaseHeld[vk] || (!heldDown[vk] && !key.systemDown && key.owner == KeyOwner::System)) {
      dropped[vk] = true;
      LogLine(LogLevel::Warn, "Too many keys typed while a result was typed; dropping a key.");
    }
    return;
  }
  heldDown[vk] = true;
  releaseHeld[vk] = false;
  Push(event);
}

// A held event as SendInput takes it back, with its own scan code, time
// stamp and the replay mark.
void ReplayEvent(INPUT& input, const KBDLLHOOKSTRUCT& event, ULONG_PTR mark = replayMark) {
  bool packet = event.vkCode == VK_PACKET;
  DWORD flags = (packet ? KEYEVENTF_UNICODE : 0u) | ((event.flags & LLKHF_UP) != 0 ? KEYEVENTF_KEYUP : 0u) |
                ((event.flags & LLKHF_EXTENDED) != 0 ? KEYEVENTF_EXTENDEDKEY : 0u);
  OwnKeyEvent(input, packet ? 0 : static_cast<WORD>(event.vkCode), static_cast<WORD>(event.scanCode), flags);
  input.ki.time = event.time;
  input.ki.dwExtraInfo = mark;
}

// What the last timer tick saw of the output, to tell a stall from progress.
struct Progress {
  OutputStage stage;
  uint64_t sent;
  uint32_t first;
  uint32_t count;
  bool inFlight;
};
Progress lastSeen;

bool SameProgress(const Progress& one, const Progress& other) {
  return one.stage == other.stage && one.sent == other.sent && one.first == other.first &&
         one.count == other.count && one.inFlight == other.inFlight;
}

// The held keys go to the system as they are, marked as VELM's own so that
// the hook lets them pass undecided, in one call, in their order.
void PassHeldKeysOn() {
  INPUT batch[64];
  while (count > 0) {
    UINT n = 0;
    for (; n < 64 && count > 0; ++n) {
      ReplayEvent(batch[n], held[first], ownInputMark);
      first = (first + 1) % heldCapacity;
      --count;
    }
    SendInput(n, batch, sizeof(INPUT));
  }
}

// The replays go on once VELM's own events are back.
void OwnEventsBack() {
  if (output.stage == OutputStage::Replaying && !output.replayInFlight) PostContinueOutput();
}

}  // namespace

UINT SendOwnInput(INPUT* events, UINT count) {
  // Counted first: under Wine they come back inside the call. Into a window
  // out of reach they go nowhere, and never come back.
  UINT counted = OutOfReachInFront() ? 0 : count;
  output.ownOnTheWay += counted;
  UINT inserted = SendInput(count, events, sizeof(INPUT));
  // Those that did not go in never come back. Others of VELM's own events
  // (the window thread's) may have counted down already.
  uint32_t lost = counted > inserted ? counted - inserted : 0;
  output.ownOnTheWay = output.ownOnTheWay > lost ? output.ownOnTheWay - lost : 0;
  if (output.ownOnTheWay == 0) OwnEventsBack();
  return inserted;
}

bool HoldBack(const KBDLLHOOKSTRUCT& event) {
  if (IsOwnInput(event)) {
    if (output.ownOnTheWay > 0 && --output.ownOnTheWay == 0) OwnEventsBack();
    return false;
  }
  if (IsReplayed(event)) {
    if (output.stage == OutputStage::Replaying && output.replayInFlight) {
      output.replayInFlight = false;
      PopFront();
      if (output.stage != OutputStage::None) PostContinueOutput();
    }
    return false;
  }
  // Into a window out of reach VELM's own events go nowhere, and so would
  // replays: what waited goes on now, this key behind it.
  if (output.ownOnTheWay > 0 && OutOfReachInFront()) {
    output.ownOnTheWay = 0;
    OwnEventsBack();
  }
  if (output.stage == OutputStage::None) {
    if (output.ownOnTheWay == 0 || mainWindow == nullptr) return false;
    output.stage = OutputStage::Replaying;
  }
  Hold(event);
  return true;
}

void ReplayNext() {
  if (output.stage != OutputStage::Replaying || output.replayInFlight || output.ownOnTheWay > 0) return;
  while (count > 0) {
    const KBDLLHOOKSTRUCT& event = held[first];
    uint32_t vk = KeyPlace(event);
    bool up = (event.flags & LLKHF_UP) != 0;
    // The release of a press that could not be replayed goes nowhere either.
    if (up && unreplayed[vk]) {
      unreplayed[vk] = false;
      PopFront();
      continue;
    }
    INPUT input;
    ReplayEvent(input, event);
    // Set first: under Wine the event reaches the hook inside the call.
    output.replayInFlight = true;
    if (SendInput(1, &input, sizeof input) == 1) return;
    output.replayInFlight = false;
    LogLine(LogLevel::Warn, "Replaying a key failed; dropping it.");
    if (!up) unreplayed[vk] = true;
    PopFront();
  }
  EndOutput();
}

void ForgetHeldBack() {
  // A release held here of a key that the system has down would leave it
  // down there: it goes on, once, as VELM's own.
  for (; count > 0; --count, first = (first + 1) % heldCapacity) {
    const KBDLLHOOKSTRUCT& event = held[first];
    HeldKey& key = heldKeys[KeyPlace(event)];
    if ((event.flags & LLKHF_UP) == 0 || !key.systemDown) continue;
    // Up in the system after it; its own release coming back says so again.
    key.systemDown = false;
    INPUT input;
    ReplayEvent(input, event, ownInputMark);
    SendInput(1, &input, sizeof input);
  }
  // The loop has emptied the ring; where it begins does not matter.
  lastSeen = Progress{};
  EndOutput();
  output = Output{};
}

uint32_t HeldCount() { return count; }

KBDLLHOOKSTRUCT OldestHeldEvent() { return held[first]; }

void CheckHeldBackStalled() {
  Progress now = {output.stage, output.sent, first, count, output.replayInFlight};
  bool stalled = now.stage != OutputStage::None && SameProgress(now, lastSeen);
  lastSeen = now;
  if (!stalled) return;
  if (now.stage == OutputStage::Typing) {
    // The window thread's turn was lost: ask for it again.
    PostContinueOutput();
    return;
  }
  if (!now.inFlight) {
    // VELM's own events that have not come back by now never will.
    output.ownOnTheWay = 0;
    ReplayNext();
    return;
  }
  // A replayed key that has not come back by now never will (another
  // program's hook took it, or the system dropped it): waiting on would keep
  // the whole keyboard held back.
  LogLine(LogLevel::Warn, "A replayed key did not come back; passing the held keys on as they are.");
  output.replayInFlight = false;
  PassHeldKeysOn();
  ForgetHeldBack();
}
