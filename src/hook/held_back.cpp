#include "held_back.h"

#include "../log/log.h"
#include "output.h"
#include "own_input.h"

namespace {

// A ring of the held events, oldest first.
KBDLLHOOKSTRUCT held[heldCapacity];
uint32_t first;
uint32_t count;
// Keys whose press is held and whose release is not yet.
bool heldDown[256];
// Keys whose press found no place: their release goes nowhere either.
bool dropped[256];

void Push(const KBDLLHOOKSTRUCT& event) {
  held[(first + count) % heldCapacity] = event;
  ++count;
}

void PopFront() {
  first = (first + 1) % heldCapacity;
  --count;
  if (count == 0) output.stage = OutputStage::None;
}

void Hold(const KBDLLHOOKSTRUCT& event) {
  uint32_t vk = event.vkCode & 0xFF;
  if ((event.flags & LLKHF_UP) != 0) {
    if (dropped[vk]) {
      dropped[vk] = false;
      return;
    }
    heldDown[vk] = false;
    Push(event);
    return;
  }
  if (count + heldReleaseRoom >= heldCapacity) {
    // An auto-repeat of a held key is only lost; a new press goes with its
    // release, so that nothing is left down.
    if (!heldDown[vk]) {
      dropped[vk] = true;
      LogLine(LogLevel::Warn, "Too many keys typed while a result was typed; dropping a key.");
    }
    return;
  }
  heldDown[vk] = true;
  Push(event);
}

// A held event as SendInput takes it back, with its own scan code, time
// stamp and the replay mark.
void ReplayEvent(INPUT& input, const KBDLLHOOKSTRUCT& event) {
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  bool packet = event.vkCode == VK_PACKET;
  input.ki.wVk = packet ? 0 : static_cast<WORD>(event.vkCode);
  input.ki.wScan = static_cast<WORD>(event.scanCode);
  input.ki.dwFlags = (packet ? KEYEVENTF_UNICODE : 0u) | ((event.flags & LLKHF_UP) != 0 ? KEYEVENTF_KEYUP : 0u) |
                     ((event.flags & LLKHF_EXTENDED) != 0 ? KEYEVENTF_EXTENDEDKEY : 0u);
  input.ki.time = event.time;
  input.ki.dwExtraInfo = replayMark;
}

}  // namespace

bool HoldBack(const KBDLLHOOKSTRUCT& event) {
  if (output.stage == OutputStage::None || IsOwnInput(event)) return false;
  if (IsReplayed(event)) {
    if (output.stage == OutputStage::Replaying && output.replayInFlight) {
      output.replayInFlight = false;
      PopFront();
      if (output.stage != OutputStage::None) PostContinueOutput();
    }
    return false;
  }
  Hold(event);
  return true;
}

void ReplayNext() {
  if (output.stage != OutputStage::Replaying || output.replayInFlight) return;
  while (count > 0) {
    const KBDLLHOOKSTRUCT& event = held[first];
    uint32_t vk = event.vkCode & 0xFF;
    bool up = (event.flags & LLKHF_UP) != 0;
    // The release of a press that could not be replayed goes nowhere either.
    if (up && dropped[vk]) {
      dropped[vk] = false;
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
    if (!up) dropped[vk] = true;
    PopFront();
  }
  output.stage = OutputStage::None;
}

void ForgetHeldBack() {
  first = count = 0;
  for (int i = 0; i < 256; ++i) heldDown[i] = dropped[i] = false;
  output = Output{};
}

uint32_t HeldCount() { return count; }
