// The keystroke path over event streams, in two kinds of input (the first
// byte's low bit chooses):
//
// Free streams: physical key events of the compose key, letters, digits,
// modifiers and lock keys (down, up, auto-repeat, by their place on the
// focused layout or by virtual key), other programs' injected events,
// foreground changes, layout switches, the menu switch, the program busy
// and catching up, SendInput calling the hook inside the call (as Wine
// does), keys arriving while a result is typed; and a whole day: the
// secure desktop (keys released and Caps Lock toggled unseen), Caps Lock
// toggled where the hook cannot see, the hook removed by the system and the
// watchdog's ticks, sleep and resume, an elevated window in front, and
// other programs injecting the compose key and letters. After every step:
// - the state is one of the five HookState values; position is the root or
//   an inner edge, the root in Idle and AwaitingRelease;
// - every SendInput call the hook makes is either a stored result, whole,
//   as Unicode key-downs, modifiers handed on with one key, or a key held
//   back while those were on their way, replayed after them;
// - every key release that reached the system found its key down there;
//   once every key is physically up, no key is down in the system;
// - the keystroke path takes no heap memory.
//
// Typing plans: words and sequences typed as a person types them, with
// rollover between them, the compose key tapped or held into the first key,
// Shift for capitals, Caps Lock, layout switches and bursts that wait for a
// busy program, and the day's events between items: the secure desktop
// (with Caps Lock toggled there), Caps Lock toggled in an elevated window,
// the hook removed (words typed past it) and installed again by the
// watchdog, and sleep. The text that reaches the application must be exactly the
// words' characters and, for each sequence, its result when the characters
// its keys type form a stored sequence; a sequence that goes wrong types
// nothing up to the key that leads nowhere, and the keys after that key are
// plain typing. Nothing lost, duplicated, reordered or split.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../res/resource.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "fuzz_support.h"
#include "hook/altgr.h"
#include "hook/desktop_watch.h"
#include "hook/elevation.h"
#include "hook/held_back.h"
#include "hook/hook.h"
#include "hook/key_owners.h"
#include "hook/output.h"
#include "hook/own_input.h"
#include "hook/translation.h"
#include "hook/watchdog.h"
#include "platform/host/sim.h"
#include "shell/window.h"

namespace {

HWND notepad;
HWND other;
HWND admin;  // a window of a program run as administrator
// Keys another program injected and holds down.
bool foreignDown[256];
// Where in sim::hooked the hook was gone or blind (an elevated window in
// front): releases there pass whatever became of their presses, the
// system's doing, not the program's.
std::vector<std::pair<size_t, size_t>> hookGaps;
// Where in sim::hooked the user went to the secure desktop or the machine
// slept: the keys held were released, unseen.
std::vector<size_t> secureDesktopVisits;
// The keys held back when the keystroke path started afresh there, from
// the first of them to the visit: forgotten, they reached nothing.
std::vector<std::pair<size_t, size_t>> forgottenHeld;
// VELM_FUZZ_TRACE set: every plan and its text are printed.
bool trace;

using fuzz::Reader;

struct Place {
  DWORD scanCode;
  bool extended;
};

const HKL layouts[3] = {sim::layoutUs, sim::layoutGerman, sim::layoutFrench};

// --- what every input checks ----------------------------------------------

struct Run {
  ComposeTable table;
  fuzz::Sequences stored;
  size_t checkedCalls = 0;
};

void CheckState(const Run& run) {
  FUZZ_CHECK(HeldCount() <= heldCapacity, "more keys held than the ring has room for");
  int state = static_cast<int>(composeState.hookState);
  FUZZ_CHECK(state >= 0 && state <= 4, "hookState " + std::to_string(state));
  const TrieEdge* position = composeState.position;
  FUZZ_CHECK(position == &run.table.root || fuzz::IsInnerEdgeOf(run.table, position),
             "position is neither the root nor an inner edge");
  if (composeState.hookState == HookState::Idle || composeState.hookState == HookState::AwaitingRelease) {
    FUZZ_CHECK(position == &run.table.root, "a sequence position in state " + std::to_string(state));
  }
}

bool IsStoredResult(const Run& run, const std::u16string& units) {
  for (const auto& [sequence, stored] : run.stored) {
    if (stored.result == units) return true;
  }
  return false;
}

// The calls the hook made since the last check: results whole, a key
// handed on with the modifiers a sequence left held, or keys it held back,
// replayed or passed on.
void CheckSendInput(Run& run) {
  for (; run.checkedCalls < sim::sendInputCalls.size(); ++run.checkedCalls) {
    const std::vector<INPUT>& call = sim::sendInputCalls[run.checkedCalls];
    FUZZ_CHECK(!call.empty(), "an empty SendInput call");
    // The watchdog's probe: a key of no meaning, down and up, marked.
    if (call.size() == 2 && call[0].ki.wVk == 0xE8 && call[1].ki.wVk == 0xE8) {
      FUZZ_CHECK(call[0].ki.dwExtraInfo == ownInputMark && call[1].ki.dwExtraInfo == ownInputMark &&
                     call[0].ki.dwFlags == 0 && call[1].ki.dwFlags == KEYEVENTF_KEYUP,
                 "a probe that is not VELM's own key down and up");
      continue;
    }
    // A key held back while VELM's own events were on their way, replayed
    // after them: alone, with its own time stamp.
    if (call[0].ki.dwExtraInfo == replayMark) {
      FUZZ_CHECK(call.size() == 1 && call[0].ki.time != 0, "a replay that is not one held key");
      continue;
    }
    // Held keys whose replay never came back, passed on as they came.
    bool passedOn = false;
    for (const INPUT& input : call) passedOn = passedOn || input.ki.time != 0;
    if (passedOn) {
      for (const INPUT& input : call) {
        FUZZ_CHECK(input.ki.time != 0 && input.ki.dwExtraInfo == ownInputMark, "held keys passed on unmarked");
      }
      continue;
    }
    if (call[0].ki.dwFlags == KEYEVENTF_UNICODE) {
      std::u16string units;
      for (const INPUT& input : call) {
        FUZZ_CHECK(input.type == INPUT_KEYBOARD && input.ki.wVk == 0 && input.ki.dwFlags == KEYEVENTF_UNICODE &&
                       input.ki.time == 0 && input.ki.dwExtraInfo == ownInputMark,
                   "a result event that is not a plain Unicode key-down");
        units += static_cast<char16_t>(input.ki.wScan);
      }
      FUZZ_CHECK(IsStoredResult(run, units), "sent " + fuzz::Hex(units) + ", which is no stored result");
      continue;
    }
    for (size_t i = 0; i < call.size(); ++i) {
      const KEYBDINPUT& k = call[i].ki;
      FUZZ_CHECK((k.dwFlags & (KEYEVENTF_KEYUP | KEYEVENTF_UNICODE)) == 0, "a handed-on event that is not a press");
      FUZZ_CHECK(k.dwExtraInfo == ownInputMark, "a handed-on event without VELM's mark");
      bool modifier = k.wVk == VK_LSHIFT || k.wVk == VK_RSHIFT || k.wVk == VK_LCONTROL || k.wVk == VK_RCONTROL ||
                      k.wVk == VK_LMENU || k.wVk == VK_RMENU || k.wVk == VK_LWIN || k.wVk == VK_RWIN;
      FUZZ_CHECK(i + 1 == call.size() || modifier, "a handed-on key before the last is no modifier");
      FUZZ_CHECK(k.wVk != run.table.composeKey || i + 1 == call.size(), "the compose key was handed on");
    }
  }
}

std::string EventList(const std::vector<sim::LowLevelEvent>& events) {
  std::string list;
  for (const sim::LowLevelEvent& e : events) {
    // "g": AltGr's left Ctrl, the user's has the same code.
    bool altGrs = e.data.vkCode == VK_LCONTROL && e.data.scanCode == altGrControlScan;
    list += std::to_string(e.data.vkCode) + (altGrs ? "g" : "") + ((e.data.flags & LLKHF_UP) != 0 ? "-" : "+") +
            ((e.data.flags & LLKHF_INJECTED) != 0 ? "i " : " ");
  }
  return list;
}

// Where the keys still held back begin: at the oldest of them. A restart of
// the keystroke path (the secure desktop, sleep, a hook installed again)
// forgets them, and the presses dropped among them for want of room.
size_t RestartIndex() {
  if (HeldCount() == 0) return sim::hooked.size();
  const KBDLLHOOKSTRUCT oldest = OldestHeldEvent();
  for (size_t index = sim::hooked.size(); index > 0; --index) {
    const KBDLLHOOKSTRUCT& e = sim::hooked[index - 1].data;
    if (e.time == oldest.time && e.vkCode == oldest.vkCode && e.flags == oldest.flags &&
        e.dwExtraInfo == oldest.dwExtraInfo) {
      return index - 1;
    }
  }
  FUZZ_CHECK(false, "a held key the hook never saw");
  return sim::hooked.size();
}

// Back from a window out of reach, the program starts afresh when its
// thread gets the foreground's notice, after the keys that came before it:
// those it decided after the window went are forgotten too. Called for
// each notice after the program's own watch.
bool outOfReachSeen;
void CALLBACK FollowForeground(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {
  if (outOfReachSeen && !OutOfReachSeen()) secureDesktopVisits.push_back(sim::hooked.size());
  outOfReachSeen = OutOfReachSeen();
}

void NoteRestart() {
  forgottenHeld.push_back({RestartIndex(), sim::hooked.size()});
  secureDesktopVisits.push_back(sim::hooked.size());
}

// The pairing rule: a key's release reaches the system exactly when its
// press did (or the hook handed the key on since). A release whose press the
// hook never saw may go either way, and so may the release of a press the
// hook swallowed while the system still held the key from an earlier press
// (its release lost past a hook that was gone, or on the secure desktop):
// the system has the key down either way, and giving it the release frees it.
void CheckPairing() {
  // A key held back goes on as a copy with its time stamp (replayed, or
  // passed on as VELM's own): the copy is the event that counts.
  std::set<std::tuple<DWORD, DWORD, bool>> copies;
  for (const sim::LowLevelEvent& e : sim::hooked) {
    if (IsReplayed(e.data) || IsOwnInput(e.data)) {
      copies.insert({e.data.time, e.data.vkCode, (e.data.flags & LLKHF_UP) != 0});
    }
  }
  // Forgotten: may be down in the system still (it went there before the
  // hook could no longer see, or the hook swallowed a press of a key the
  // system held); otherwise as Unseen.
  enum Fate : uint8_t { Unseen, Passed, Swallowed, Forgotten };
  // AltGr's left Ctrl and the user's share a virtual-key code and the
  // system's one state for it, but each pairs its own press and release:
  // AltGr's has a place of its own past the codes (the check's own, not the
  // program's).
  constexpr size_t altGrKey = 256;
  Fate fate[257] = {};
  // A key's release held back, its copy still to come: a press of the key
  // meanwhile is dropped with its release (the hook keeps no press behind a
  // release it holds), and says nothing of the press held before. Until
  // that release the key is down for the hook, so a press of it swallowed
  // meanwhile (another program's, or the keyboard's once the held keys are
  // gone) is a repeat of the dropped one.
  bool releaseAwaited[257] = {};
  bool pressDropped[257] = {};
  bool systemHeld[256] = {};
  size_t systemNext = 0;
  size_t next = 0;
  size_t gap = 0;
  size_t visit = 0;
  for (size_t i = 0; i < sim::hooked.size(); ++i) {
    const sim::LowLevelEvent& e = sim::hooked[i];
    DWORD vk = e.data.vkCode & 0xFF;
    size_t key = vk == VK_LCONTROL && e.data.scanCode == altGrControlScan ? altGrKey : vk;
    size_t partner = key == altGrKey ? VK_LCONTROL : altGrKey;
    bool up = (e.data.flags & LLKHF_UP) != 0;
    bool copy = IsReplayed(e.data) || IsOwnInput(e.data);
    if (!copy && copies.count({e.data.time, e.data.vkCode, up}) != 0) {
      if (up) releaseAwaited[key] = true;
      continue;
    }
    if (copy && up) releaseAwaited[key] = false;
    bool forgotten = false;
    for (const auto& [from, to] : forgottenHeld) forgotten = forgotten || (from <= i && i < to);
    if (!copy && forgotten) continue;
    for (; systemNext < sim::passed.size() && sim::passed[systemNext].data.time < e.data.time; ++systemNext) {
      const KBDLLHOOKSTRUCT& got = sim::passed[systemNext].data;
      systemHeld[got.vkCode & 0xFF] = (got.flags & LLKHF_UP) == 0;
    }
    // AltGr's left Ctrl and its right Alt share a time stamp.
    bool passed = next < sim::passed.size() && sim::passed[next].data.time == e.data.time &&
                  sim::passed[next].data.vkCode == e.data.vkCode;
    if (passed) ++next;
    auto forgetAll = [&] {
      for (Fate& f : fate) f = f == Passed || f == Forgotten ? Forgotten : Unseen;
      for (size_t k = 0; k < 257; ++k) releaseAwaited[k] = pressDropped[k] = false;
    };
    for (; visit < secureDesktopVisits.size() && secureDesktopVisits[visit] <= i; ++visit) forgetAll();
    while (gap < hookGaps.size() && hookGaps[gap].second <= i) ++gap;
    if (gap < hookGaps.size() && hookGaps[gap].first <= i) {
      forgetAll();
      // A press that went by the hook to the system may be down there still.
      if (!up && passed) fate[key] = Forgotten;
      continue;
    }
    // Other programs' events are decided like the keyboard's; VELM's own
    // pass, a key handed on among them.
    if (vk == VK_PACKET) continue;
    if (IsOwnInput(e.data)) {
      if (!up) fate[key] = Passed;
      continue;
    }
    if (!copy && !passed && (up ? pressDropped[key] : (releaseAwaited[key] || pressDropped[key]))) {
      pressDropped[key] = !up;
      continue;
    }
    if (!up) {
      if (!passed && systemHeld[vk]) {
        fate[key] = Forgotten;
      } else if (fate[key] == Unseen || fate[key] == Forgotten || fate[key] == Swallowed || passed) {
        fate[key] = passed ? Passed : Swallowed;
      }
      continue;
    }
    // While the other left Ctrl is down, the system may keep its one left
    // Ctrl for it: that one's release then ends it there.
    bool keptForPartner = vk == VK_LCONTROL && !passed && fate[key] == Passed && fate[partner] != Unseen;
    FUZZ_CHECK(fate[key] == Unseen || fate[key] == Forgotten || keptForPartner || passed == (fate[key] == Passed),
               "key " + std::to_string(vk) + (passed ? " released in the system, its press swallowed"
                                                      : " released by the hook, its press in the system") +
                   " (the hook's event " + std::to_string(i + 1) + ", time " + std::to_string(e.data.time) +
                   "); hook saw " + EventList(sim::hooked) + "; the system got " + EventList(sim::passed));
    fate[key] = Unseen;
    if (keptForPartner) fate[partner] = Passed;
    // A left Ctrl's release let the system's one left Ctrl go up: the other
    // key's press that went there ended with it, and its release may go
    // either way.
    if (vk == VK_LCONTROL && passed && (fate[partner] == Passed || fate[partner] == Forgotten)) fate[partner] = Unseen;
  }
}

void CheckNothingLeftDown() {
  for (int vk = 0; vk < 256; ++vk) {
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_F1) continue;
    FUZZ_CHECK(!sim::keyDown[vk], "key " + std::to_string(vk) + " is down in the system, up on the keyboard; hook saw " +
                                      EventList(sim::hooked) + "; the system got " + EventList(sim::passed));
  }
}

void ReleaseEverything() {
  sim::busy = false;
  sim::Drain();
  if (sim::altGrControlDown) sim::Key(VK_LCONTROL, true, altGrControlScan);
  for (int vk = 0; vk < 256; ++vk) {
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU && sim::physicalDown[vk]) sim::Key(vk, true);
    if (foreignDown[vk]) sim::InjectOther(static_cast<DWORD>(vk), true, 0);
    foreignDown[vk] = false;
  }
}

// --- a whole day --------------------------------------------------------------

// The hidden window handles what was posted to the program's thread, unless
// the thread is busy: then it all waits.
void Pump() {
  if (sim::busy) return;
  MSG msg;
  while (!sim::queue.empty() && GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Two seconds pass and the timer ticks: the log flushed, the hook watched.
void Tick() {
  sim::PassTime(2000);
  PostMessageW(mainWindow, WM_FLUSH_LOG, 0, 0);
  Pump();
}

// Keys held back wait for VELM's own events: until they are replayed, what
// reached the system is only part of the story.
bool NothingHeld() { return HeldCount() == 0 && output.stage == OutputStage::None; }

// At the end the program's thread catches up, and time passes: whatever is
// held back goes on, if need be at the timer's second tick.
void LetHeldKeysGo() {
  Pump();
  for (int tick = 0; tick < 2 && !NothingHeld(); ++tick) Tick();
}

// Back from a window out of reach the program starts afresh, as after the
// lock screen: the keys it held are forgotten.
void LeaveAdmin() {
  if (sim::foreground == admin) NoteRestart();
}

bool HookBlind() { return sim::hook == nullptr || (sim::foreground == admin && !sim::hookSeesElevatedInput); }

// Called whenever the hook may have gone or come back, or its sight
// changed: opens or closes a gap.
void FollowHookGaps() {
  bool open = !hookGaps.empty() && hookGaps.back().second == SIZE_MAX;
  if (HookBlind() && !open) hookGaps.push_back({RestartIndex(), SIZE_MAX});
  if (!HookBlind() && open) hookGaps.back().second = sim::hooked.size();
}

void RemoveHook() {
  sim::RemoveHookAsSystem();
  FollowHookGaps();
}

// A hook that is gone comes back within two ticks once input went by it
// and the program's thread has caught up.
void RecoverHook() {
  sim::busy = false;
  sim::Drain();
  Pump();
  // Back in a window within reach (VELM cannot probe into an elevated
  // one), with the session's input gone by: at least the mouse.
  LeaveAdmin();
  sim::Activate(notepad);
  sim::MoveMouse();
  for (int i = 0; i < 2 && sim::hook == nullptr; ++i) Tick();
  FUZZ_CHECK(sim::hook != nullptr, "the watchdog did not install the hook again");
  FollowHookGaps();
}

void Fresh() {
  if (sim::hook == nullptr) InstallKeyboardHook();
  hookGaps.clear();
  secureDesktopVisits.clear();
  forgottenHeld.clear();
  for (bool& down : foreignDown) down = false;
  sim::hookSeesElevatedInput = false;
  // Records that grow with every input and ForgetInputRecords keeps.
  sim::tray.clear();
  sim::droppedInput.clear();
  sim::unhooked.clear();
  sim::ForgetInputRecords();
  for (int i = 0; i < 256; ++i) sim::keyDown[i] = sim::keyToggled[i] = sim::physicalDown[i] = false;
  sim::altGrControlDown = false;
  ForgetHeldKeys();
  ForgetHeldBack();
  ForgetAltGrControl();
  lastReportedLayout = nullptr;
  sim::pendingDeadKey = 0;
  sim::busy = false;
  sim::reentrantInjection = false;
  sim::duringSendInput = nullptr;
  sim::userLayout = sim::layoutUs;
  for (HWND window : {notepad, other}) sim::LayoutOf(sim::ThreadOf(window)) = sim::layoutUs;
  sim::Activate(notepad);
  SetCapsLockState(false);
  ResetHookWatch();
  keyboardHook = sim::hookHandle;
  outOfReachSeen = OutOfReachSeen();
}

void Publish(Run& run) {
  CompactTable(run.table);
  run.stored = fuzz::CheckTable(run.table, true);
  composeState = ComposeState{};
  composeState.table = &run.table;
  composeState.position = &run.table.root;
  EnableCompose();
}

// --- free streams ----------------------------------------------------------

const DWORD composeKeys[8] = {VK_APPS, VK_CAPITAL, VK_RMENU, VK_LSHIFT, 'A', VK_SPACE, VK_SCROLL, VK_RCONTROL};
// Keys by their place: letters, a digit, space, modifiers, locks, menu, F4.
const Place places[16] = {{0x1E, false}, {0x30, false}, {0x12, false}, {0x15, false}, {0x03, false},
                          {0x39, false}, {0x2A, false}, {0x36, false}, {0x1D, false}, {0x1D, true},
                          {0x38, false}, {0x38, true},  {0x3A, false}, {0x5D, true},  {0x5B, true},
                          {0x3E, false}};
// What sequences are made of: characters those keys type on some layout.
const char16_t alphabet[16] = {u'a', u'b', u'e', u'y', u'z', u'A', u'B', u'E', u'2', u'"', u' ', u'@',
                               u'\u00e9', u'\u20ac', u'Z', u'q'};

void LoadFreeTable(Run& run, Reader& in) {
  uint8_t head = in.byte();
  run.table.composeKey = composeKeys[head & 7];
  int count = (head >> 3) & 7;
  for (int n = 0; n < count; ++n) {
    uint8_t lengths = in.byte();
    std::u16string sequence, result;
    for (int i = 0; i <= (lengths & 3); ++i) sequence += alphabet[in.byte() & 15];
    for (int i = 0; i <= ((lengths >> 2) & 3); ++i) result += static_cast<char16_t>(in.unit());
    LineList conflicts = InsertSequence(run.table, sequence.data(), sequence.size(), result.data(), result.size(),
                                        static_cast<uint64_t>(n + 1));
    ReleaseLineList(conflicts);
  }
  Publish(run);
}

void InjectOther(bool up, bool unicode) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = unicode ? 0 : VK_F1;
  input.ki.wScan = unicode ? u'o' : 0x3B;
  input.ki.dwFlags = (unicode ? KEYEVENTF_UNICODE : 0u) | (up ? KEYEVENTF_KEYUP : 0u);
  // Not the hook's own call: the check of its calls skips it.
  SendInput(1, &input, sizeof(INPUT));
}

// The day's events in a free stream. Input already typed goes in before
// the desktop switches or the machine sleeps.
void DayStep(const Run& run, uint8_t arg) {
  if ((arg & 7) == 0 || (arg & 7) == 6) {
    sim::busy = false;
    sim::Drain();
  }
  switch (arg & 7) {
    case 0:
      NoteRestart();
      sim::SecureDesktopWith((arg & 8) != 0 ? std::vector<DWORD>{VK_CAPITAL} : std::vector<DWORD>{});
      Pump();
      break;
    case 1:
      sim::ToggleUnseen(VK_CAPITAL);
      break;
    case 2:
      RemoveHook();
      break;
    case 3:
      Tick();
      break;
    case 4: {
      // A remapper's compose key; it lets go of what it pressed.
      DWORD vk = run.table.composeKey;
      bool up = (arg & 8) != 0;
      if (!up || foreignDown[vk]) sim::InjectOther(vk, up, 0);
      foreignDown[vk] = !up;
      break;
    }
    case 5: {
      // An on-screen keyboard's letter or modifier, by its virtual key.
      const Place& place = places[(arg >> 4) & 15];
      DWORD vk = sim::VirtualKeyOfScan(place.scanCode, place.extended);
      bool up = (arg & 8) != 0;
      if (!up || foreignDown[vk]) sim::InjectOther(vk, up, 0, place.scanCode);
      foreignDown[vk] = !up;
      break;
    }
    case 6:
      NoteRestart();
      sim::SleepAndResume(false);
      if ((arg & 8) != 0) RemoveHook();
      Pump();
      break;
    default:
      sim::hookSeesElevatedInput = (arg & 8) != 0;
      sim::Activate(admin);
      break;
  }
}

void FreeStep(Run& run, Reader& in) {
  uint8_t op = in.byte();
  uint8_t arg = in.byte();
  if (trace) fprintf(stderr, "step %d %d (hook saw %zu, held %u, own on the way %u, state %d)\n", op & 15, arg,
                     sim::hooked.size(), HeldCount(), output.ownOnTheWay,
                     static_cast<int>(composeState.hookState));
  switch (op & 15) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      // A key comes up only when it is down.
      const Place& place = places[arg & 15];
      bool up = (arg & 0x10) != 0;
      if (!up || sim::physicalDown[sim::VirtualKeyOfScan(place.scanCode, place.extended)]) {
        sim::Press(place.scanCode, up, place.extended);
      }
      break;
    }
    case 5: {
      // The compose key by its virtual key, down or up.
      DWORD vk = run.table.composeKey;
      bool up = (arg & 1) != 0;
      if (!up || sim::physicalDown[vk]) sim::Key(vk, up, 0, (arg & 2) != 0 ? LLKHF_EXTENDED : 0u);
      break;
    }
    case 6:
      InjectOther((arg & 1) != 0, (arg & 2) != 0);
      run.checkedCalls = sim::sendInputCalls.size();
      break;
    case 7:
      LeaveAdmin();
      sim::Activate((arg & 1) != 0 ? other : notepad);
      break;
    case 8: {
      // The layout changes between keys: a key held across it would come up
      // as another virtual key.
      bool anyDown = sim::altGrControlDown;
      for (bool down : sim::physicalDown) anyDown = anyDown || down;
      if (!anyDown) sim::SwitchLayout(layouts[arg % 3]);
      break;
    }
    case 9:
      // The menu switch, as its command arrives from the tray.
      if (composeState.hookState == HookState::Disabled) {
        EnableCompose();
      } else {
        DisableCompose();
      }
      break;
    case 10:
      sim::busy = (arg & 1) != 0;
      if (!sim::busy) sim::Drain();
      break;
    case 11:
      sim::reentrantInjection = (arg & 1) != 0;
      break;
    case 12:
      // Keys that arrive while the next result is being typed.
      sim::duringSendInput = [place = places[arg & 15]] {
        sim::duringSendInput = nullptr;
        // A key already down cannot be tapped.
        if (!sim::physicalDown[sim::VirtualKeyOfScan(place.scanCode, place.extended)]) {
          sim::Tap(place.scanCode, place.extended);
        }
      };
      break;
    case 14:
      DayStep(run, arg);
      break;
    case 13: {
      // A whole stored sequence after a tap of the compose key.
      if (run.stored.empty()) break;
      auto it = run.stored.begin();
      std::advance(it, arg % run.stored.size());
      sim::Key(run.table.composeKey, false);
      sim::Key(run.table.composeKey, true);
      sim::Type(it->first);
      break;
    }
    default: {
      const Place& place = places[arg & 15];
      sim::Press(place.scanCode, false, place.extended);  // an auto-repeat when held
      break;
    }
  }
  // The program's thread handles what was posted to it (held keys
  // replayed among it) unless it is busy.
  Pump();
  FollowHookGaps();
  CheckSendInput(run);
  CheckState(run);
  if (NothingHeld()) CheckPairing();
}

void PlayFree(Run& run, Reader& in) {
  CheckState(run);
  while (in.more()) FreeStep(run, in);
  sim::duringSendInput = nullptr;
  if (sim::hook == nullptr) RecoverHook();
  ReleaseEverything();
  LetHeldKeysGo();
  CheckSendInput(run);
  CheckPairing();
  CheckNothingLeftDown();
}

// --- typing plans ------------------------------------------------------------

// Letters type themselves on all three layouts; capitals come with Shift.
char16_t Letter(uint8_t b) {
  uint8_t n = b % 52;
  return static_cast<char16_t>(n < 26 ? u'a' + n : u'A' + (n - 26));
}

char16_t Lower(char16_t letter) {
  return letter >= u'A' && letter <= u'Z' ? static_cast<char16_t>(letter - u'A' + u'a') : letter;
}

// What the application must get, worked out key by key from what a compose
// key means to the person typing: after a compose press, the characters
// are collected until they spell a stored sequence (its result is typed) or
// stop being the beginning of one (nothing is typed); otherwise a character
// is typed as it is.
struct Typist {
  const Run& run;
  std::u16string expected;
  bool capsLock = false;
  bool collecting = false;
  std::u16string walked;
  DWORD pending = 0;  // a key still down, released after the next key goes down
  bool hookGone = false;
};

// True when the press starts a sequence.
bool OnComposePress(Typist& typist) {
  if (typist.hookGone) return false;  // the menu key, typing nothing
  if (typist.collecting) return false;  // inside a sequence, a key without a character
  typist.collecting = true;
  typist.walked.clear();
  return true;
}

void OnCharacter(Typist& typist, char16_t character) {
  if (!typist.collecting) {
    typist.expected += character;
    return;
  }
  typist.walked += character;
  auto found = typist.run.stored.lower_bound(typist.walked);
  bool prefix = found != typist.run.stored.end() && found->first.compare(0, typist.walked.size(), typist.walked) == 0;
  if (prefix && found->first != typist.walked) return;
  if (prefix) typist.expected += found->second.result;
  typist.collecting = false;
}

// The character a letter key types now, with or without Shift.
char16_t Typed(const Typist& typist, char16_t letter, bool shift) {
  char16_t lower = Lower(letter);
  return shift != typist.capsLock ? static_cast<char16_t>(lower - u'a' + u'A') : lower;
}

DWORD ScanOf(char16_t letter) {
  DWORD scan = 0;
  FUZZ_CHECK(sim::KeyWithCharacter(Lower(letter), &scan), "no key for a letter");
  return scan;
}

// A key goes down; the one left pending (rollover) comes up after it, or
// before it when it is the same key.
void Down(Typist& typist, DWORD scan, bool extended = false) {
  if (typist.pending == scan) {
    sim::Press(scan, true);
    typist.pending = 0;
  }
  sim::Press(scan, false, extended);
  if (typist.pending != 0) sim::Press(typist.pending, true);
  typist.pending = 0;
}

void Word(Typist& typist, Reader& in) {
  uint8_t head = in.byte();
  int length = 1 + (head & 3);
  for (int i = 0; i < length; ++i) {
    char16_t letter = Letter(in.byte());
    bool capital = letter >= u'A' && letter <= u'Z';
    DWORD scan = ScanOf(letter);
    if (capital) Down(typist, 0x2A);
    Down(typist, scan);
    if (capital) sim::Press(0x2A, true);
    OnCharacter(typist, Typed(typist, letter, capital));
    if ((head & (4 << i)) != 0 && !capital) {
      typist.pending = scan;
    } else {
      sim::Press(scan, true);
    }
  }
}


void Sequence(Typist& typist, Reader& in) {
  uint8_t head = in.byte();
  std::u16string letters;
  if (!typist.run.stored.empty() && (head & 0x10) == 0) {
    auto it = typist.run.stored.begin();
    std::advance(it, in.byte() % typist.run.stored.size());
    letters = it->first;
    // Sometimes one letter goes wrong.
    if ((head & 0x20) != 0) letters[in.byte() % letters.size()] = Letter(in.byte());
  } else {
    for (int i = 0; i <= (head >> 6); ++i) letters += Letter(in.byte());
  }
  bool held = (head & 1) != 0;   // compose held into the first key
  bool shift = (head & 2) != 0;  // Shift held through the letters, else tapped for each capital
  bool early = held && (head & 8) != 0;  // and the first key released before it
  const DWORD compose = 0x5D;
  Down(typist, compose, true);
  // Held from its press into the first key, it collects with compose held,
  // where a key of the sequence released before it ends the sequence.
  bool collectsHeld = OnComposePress(typist) && held;
  if (!held) sim::Press(compose, true, true);
  if (shift) sim::Press(0x2A, false);
  for (size_t i = 0; i < letters.size(); ++i) {
    char16_t letter = letters[i];
    bool capital = letter >= u'A' && letter <= u'Z';
    bool tapShift = !shift && capital;
    DWORD scan = ScanOf(letter);
    if (tapShift) sim::Press(0x2A, false);
    sim::Press(scan, false);
    OnCharacter(typist, Typed(typist, letter, shift || capital));
    if (held && i == 0 && early) {
      if (tapShift) sim::Press(0x2A, true);
      sim::Press(scan, true);
      if (collectsHeld) typist.collecting = false;
      sim::Press(compose, true, true);
      continue;
    }
    if (held && i == 0) sim::Press(compose, true, true);
    if (tapShift) sim::Press(0x2A, true);
    bool rollover = i + 1 == letters.size() && (head & 4) != 0 && !shift;
    if (rollover) {
      typist.pending = scan;  // still down when what comes next begins
    } else {
      sim::Press(scan, true);
    }
  }
  if (shift) sim::Press(0x2A, true);
}

void CapsLock(Typist& typist) {
  Down(typist, 0x3A);
  sim::Press(0x3A, true);
  // Inside a sequence the key is the sequence's, and toggles nothing.
  if (!typist.collecting) typist.capsLock = !typist.capsLock;
}

// The day's events between the items of a plan, with no key down and the
// program caught up with what was typed before.
// A word typed while the hook is gone, its last key released, then the
// watchdog brings the hook back.
void TypePastGoneHook(Typist& typist, Reader& in) {
  typist.collecting = false;
  typist.hookGone = true;
  Word(typist, in);
  if (typist.pending != 0) sim::Press(typist.pending, true);
  typist.pending = 0;
  RecoverHook();
  typist.hookGone = false;
}

void DayItem(Typist& typist, Reader& in, uint8_t item) {
  if (typist.pending != 0) sim::Press(typist.pending, true);
  typist.pending = 0;
  sim::busy = false;
  sim::Drain();
  switch ((item >> 3) & 3) {
    case 0:
      // The lock screen: the sequence ends; Caps Lock perhaps toggled there.
      NoteRestart();
      sim::SecureDesktopWith((item & 0x20) != 0 ? std::vector<DWORD>{VK_CAPITAL} : std::vector<DWORD>{});
      Pump();
      if ((item & 0x20) != 0) typist.capsLock = !typist.capsLock;
      typist.collecting = false;
      break;
    case 1:
      // Caps Lock tapped in an elevated window, where the hook sees
      // nothing; back from there the hook starts afresh, as after the lock
      // screen.
      sim::Activate(admin);
      FollowHookGaps();
      sim::Tap(0x3A);
      typist.capsLock = !typist.capsLock;
      LeaveAdmin();
      sim::Activate(notepad);
      FollowHookGaps();
      typist.collecting = false;
      break;
    case 2:
      // The hook removed: a word typed past it, then the watchdog.
      RemoveHook();
      TypePastGoneHook(typist, in);
      break;
    default:
      // Sleep, with the hook gone after it.
      NoteRestart();
      sim::SleepAndResume(true);
      FollowHookGaps();
      Pump();
      TypePastGoneHook(typist, in);
      break;
  }
}

void LoadPlanTable(Run& run, Reader& in) {
  run.table.composeKey = VK_APPS;
  int count = 1 + (in.byte() & 7);
  for (int n = 0; n < count; ++n) {
    uint8_t lengths = in.byte();
    std::u16string sequence, result;
    for (int i = 0; i <= (lengths & 3); ++i) sequence += Letter(in.byte());
    for (int i = 0; i <= ((lengths >> 2) & 3); ++i) result += static_cast<char16_t>(0x100 + in.byte());
    LineList conflicts = InsertSequence(run.table, sequence.data(), sequence.size(), result.data(), result.size(),
                                        static_cast<uint64_t>(n + 1));
    ReleaseLineList(conflicts);
  }
  Publish(run);
}

void PlayPlan(Run& run, Reader& in) {
  Typist typist{run, u""};
  while (in.more()) {
    uint8_t item = in.byte();
    switch (item & 7) {
      case 0:
      case 1:
        Word(typist, in);
        break;
      case 2:
      case 3:
        Sequence(typist, in);
        break;
      case 4:
        if ((item & 8) != 0) {
          // Between keys: one held across the switch would come up as another.
          if (typist.pending != 0) sim::Press(typist.pending, true);
          typist.pending = 0;
          sim::SwitchLayout(layouts[(item >> 4) % 3]);
        } else {
          CapsLock(typist);
        }
        break;
      case 5:
        // The program falls behind and catches up.
        sim::busy = (item & 8) != 0;
        if (!sim::busy) sim::Drain();
        break;
      case 6:
        sim::reentrantInjection = (item & 8) != 0;
        break;
      default:
        DayItem(typist, in, item);
        break;
    }
    Pump();
    CheckSendInput(run);
    if (NothingHeld()) CheckPairing();
  }
  if (typist.pending != 0) sim::Press(typist.pending, true);
  ReleaseEverything();
  LetHeldKeysGo();
  if (trace) {
    fprintf(stderr, "expected %s\ntyped    %s\nhook saw %s\nsystem   %s\n", fuzz::Hex(typist.expected).c_str(),
            fuzz::Hex(sim::typed).c_str(), EventList(sim::hooked).c_str(), EventList(sim::passed).c_str());
    for (const auto& [sequence, stored] : run.stored) {
      fprintf(stderr, "stored %s -> %s\n", fuzz::Hex(sequence).c_str(), fuzz::Hex(stored.result).c_str());
    }
  }
  FUZZ_CHECK(sim::typed == typist.expected,
             "the application got " + fuzz::Hex(sim::typed) + ", expected " + fuzz::Hex(typist.expected));
  CheckSendInput(run);
  CheckPairing();
  CheckNothingLeftDown();
}

void Play(Reader& in) {
  Fresh();
  Run run;
  bool plan = (in.byte() & 1) != 0;
  if (plan) {
    LoadPlanTable(run, in);
  } else {
    LoadFreeTable(run, in);
  }
  uint64_t allocations = sim::heap.allocCalls;
  if (plan) {
    PlayPlan(run, in);
  } else {
    PlayFree(run, in);
  }
  FUZZ_CHECK(sim::heap.allocCalls == allocations, "the keystroke path took heap memory");
  composeState = ComposeState{};
  ReleaseTable(run.table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartProcess();
  notepad = sim::foreground;
  other = sim::AddApplicationWindow(u"Other");
  admin = sim::AddApplicationWindow(u"Admin");
  sim::Elevate(admin);
  trace = getenv("VELM_FUZZ_TRACE") != nullptr;
  FUZZ_CHECK(RegisterMainWindowClass() != 0 && CreateMainWindow() != nullptr, "no hidden window");
  ReadOwnIntegrity();
  FUZZ_CHECK(InstallKeyboardHook() != nullptr, "no hook");
  WatchDesktop();
  SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, FollowForeground, 0, 0,
                  WINEVENT_OUTOFCONTEXT);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartInput();
  int64_t blocks = sim::heap.blocksInUse;
  Reader in{data, size, 0};
  auto play = [&in] { Play(in); };
  fuzz::RunWithoutExit(play);
  FUZZ_CHECK(sim::heap.blocksInUse == blocks,
             std::to_string(sim::heap.blocksInUse - blocks) + " heap blocks left behind");
  return 0;
}
