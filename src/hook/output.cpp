#include "output.h"

#include "../log/log.h"
// Only the hidden window's handle and its private message.
#include "../shell/window.h"
#include "held_back.h"
#include "own_input.h"

Output output;

namespace {

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// A Unicode key-down; the system makes the character of it without a key-up.
void UnicodeKeyDown(INPUT& input, uint16_t unit) { OwnKeyEvent(input, 0, unit, KEYEVENTF_UNICODE); }

// The next batch of the result. False when SendInput took none of it: the
// rest is then given up, not retried for ever.
bool SendBatch() {
  uint64_t left = output.length - output.sent;
  uint64_t count = left < outputBatch ? left : outputBatch;
  if (count < left && IsHighSurrogate(output.units[output.sent + count - 1])) --count;
  INPUT batch[outputBatch];
  for (uint64_t i = 0; i < count; ++i) {
    LogLine(LogLevel::Hook, "Sending character: ", LogUnsigned{output.units[output.sent + i]});
    UnicodeKeyDown(batch[i], output.units[output.sent + i]);
  }
  UINT inserted = SendOwnInput(batch, static_cast<UINT>(count));
  output.sent += count;
  if (inserted != 0) return true;
  LogLine(LogLevel::Warn, "Typing the result failed, its rest is not typed.");
  output.sent = output.length;
  return false;
}

}  // namespace

void PostContinueOutput() {
  if (mainWindow != nullptr) PostMessageW(mainWindow, WM_CONTINUE_OUTPUT, 0, 0);
}

void TypeResult(const uint16_t* units, uint64_t length) {
  LogLine(LogLevel::Hook, "Sequence found, sending.");
  output.units = units;
  output.length = length;
  output.sent = 0;
  if (length > outputBatch && mainWindow != nullptr) {
    // From here on until the result is out, every other key is held back.
    output.stage = OutputStage::Typing;
    LogLine(LogLevel::Hook, "Long result: typing the rest after the hook returns, holding back the keys meanwhile.");
    PostContinueOutput();
    SendBatch();
    return;
  }
  // Without the window (a failure box of the start-up runs the hook) there
  // is nobody to type the rest: the hook types it all.
  while (output.sent < output.length) {
    if (!SendBatch()) break;
  }
}

void ContinueOutput() {
  if (output.stage == OutputStage::Typing) {
    SendBatch();
    if (output.sent < output.length) {
      PostContinueOutput();
      return;
    }
    output.stage = OutputStage::Replaying;
  }
  if (output.stage == OutputStage::Replaying) ReplayNext();
}
