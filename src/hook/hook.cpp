#include "hook.h"

#include "../compose/compose_state.h"
#include "../compose/table.h"
#include "../log/log.h"
#include "../shell/window.h"
#include "modifier_state.h"

ComposeState composeState;

const uint8_t ModifierKeys[modifierKeyCount] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU,  VK_RMENU,
                                                VK_LWIN,   VK_RWIN,   VK_NUMLOCK,  VK_SCROLL,   VK_CAPITAL};

namespace {

constexpr LRESULT swallowEvent = 1;

// The lParam of a keyboard window message rebuilt from a low-level event:
// repeat count 1, the scan code, the extended, Alt and key-up bits. The
// previous-state bit is not known here and stays 0.
LPARAM KeyMessageParameter(uint32_t scanCode, uint32_t flags) {
  uint32_t value = 1u | ((scanCode & 0xFFu) << 16);
  if ((flags & LLKHF_EXTENDED) != 0) value |= 1u << 24;
  if ((flags & LLKHF_ALTDOWN) != 0) value |= 1u << 29;
  if ((flags & LLKHF_UP) != 0) value |= 1u << 31;
  // Zero-extended: a key-up's bit 31 does not make the parameter negative.
  return static_cast<LPARAM>(static_cast<uint64_t>(value));
}

// Between sequences the next unit is looked up at the table's root.
void ReturnToRoot() { composeState.position = composeState.table != nullptr ? &composeState.table->root : nullptr; }

void PostEvent(WPARAM message, const KBDLLHOOKSTRUCT& event) {
  PostKeyToWindow(static_cast<uint32_t>(message), event.vkCode, event.scanCode, event.flags);
}

void CollectWithComposeHeld(WPARAM message, const KBDLLHOOKSTRUCT& event) {
  if (composeState.hookState == HookState::AwaitingRelease) {
    composeState.hookState = HookState::CollectingHeld;
    composeState.targetWindow = GetForegroundWindow();
  }
  PostEvent(message, event);
  LogLine(LogLevel::Hook, "Compose not released, but another key pressed. Collect and wait for compose release.");
}

// Idle: only an unvetoed compose key-down starts a sequence.
bool OnIdle(bool isCompose, bool isUp, const KBDLLHOOKSTRUCT& event) {
  if (!isCompose || isUp) return false;
  if (ModifierVeto(event.vkCode)) {
    LogLine(LogLevel::Hook, "A modifier key is down, ignoring compose press.");
    return false;
  }
  composeState.hookState = HookState::AwaitingRelease;
  ReleaseModifierKeys();
  LogLine(LogLevel::Hook, "Compose pressed, waiting for release.");
  return true;
}

// AwaitingRelease and CollectingHeld: the compose key is still down.
bool OnComposeHeld(bool isCompose, bool isUp, WPARAM message, const KBDLLHOOKSTRUCT& event) {
  if (isCompose && isUp) {
    composeState.hookState = HookState::Collecting;
    LogLine(LogLevel::Hook, "Compose released. Collecting sequence.");
    composeState.targetWindow = GetForegroundWindow();
    return true;
  }
  if (isCompose) {
    // A second key-down without a release is the key's auto-repeat.
    LogLine(LogLevel::Hook, "Spurious compose press.");
    AbortSequence();
    return true;
  }
  if (isUp) {
    // The release goes on: the key may have gone down before the compose
    // key, and the application must not be left with it held.
    LogLine(LogLevel::Hook, "Another key released before compose was.");
    AbortSequence();
    return false;
  }
  CollectWithComposeHeld(message, event);
  return true;
}

// Collecting: every key belongs to the sequence while its window keeps the
// foreground.
bool OnCollecting(WPARAM message, const KBDLLHOOKSTRUCT& event) {
  if (GetForegroundWindow() == composeState.targetWindow) {
    PostEvent(message, event);
  } else {
    AbortSequence();
    LogLine(LogLevel::Hook, "Foreground window changed. Stopping collecting.");
  }
  return true;
}

// True when the event is to be swallowed.
bool HandleKeyEvent(WPARAM message, const KBDLLHOOKSTRUCT& event) {
  bool isCompose = event.vkCode == composeState.table->composeKey;
  bool isUp = (event.flags & LLKHF_UP) != 0;
  switch (composeState.hookState) {
    case HookState::Idle:
      return OnIdle(isCompose, isUp, event);
    case HookState::AwaitingRelease:
    case HookState::CollectingHeld:
      return OnComposeHeld(isCompose, isUp, message, event);
    case HookState::Collecting:
      return OnCollecting(message, event);
    case HookState::Disabled:
      break;
  }
  return false;
}

}  // namespace

LRESULT CALLBACK KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  if (nCode == HC_ACTION) {
    const KBDLLHOOKSTRUCT& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    // Injected input, our own typed results among it, never moves the state.
    if ((event.flags & LLKHF_INJECTED) == 0 && HandleKeyEvent(wParam, event)) return swallowEvent;
  }
  return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

bool ModifierVeto(uint32_t vkCode) {
  for (uint8_t key : ModifierKeys) {
    // A compose key that is itself a modifier is down by its own press.
    if (key == vkCode) continue;
    if ((static_cast<uint16_t>(GetAsyncKeyState(key)) & 0x8000u) != 0) return true;
  }
  return false;
}

void PostKeyToWindow(uint32_t message, uint32_t vkCode, uint32_t scanCode, uint32_t flags) {
  LPARAM lParam = KeyMessageParameter(scanCode, flags);
  PostMessageW(mainWindow, message, vkCode, lParam);
  LogLine(LogLevel::Hook, "Posted message. msg=", LogUnsigned{message}, ", wparam=", LogUnsigned{vkCode},
          ", lparam=", LogUnsigned{static_cast<uint64_t>(lParam)});
}

void AbortSequence() {
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
  MessageBeep(MB_ICONERROR);
}

void EnableCompose() {
  LogLine(LogLevel::Info, "Enabling the compose key.");
  composeState.hookState = HookState::Idle;
  ReturnToRoot();
}

void DisableCompose() {
  LogLine(LogLevel::Info, "Disabling the compose key.");
  composeState.hookState = HookState::Disabled;
}
