// The keyboard hook and the matcher over arbitrary event streams: physical
// and injected key events of the compose key, letters, modifiers and lock
// keys, down and up, with Alt and extended flags; foreground changes;
// characters that arrive without a key (as from an input method); the menu
// switch; and the message loop run one message at a time or to empty, all
// in any order, against a table the input declares. After every step:
// - the state is one of the five HookState values;
// - position is the table's root or one of its inner edges, and it is the
//   end of the walk of exactly the units matched so far (the root in Idle
//   and AwaitingRelease);
// - injected events pass and change nothing; in Disabled everything passes;
// - SendInput is called only while a character is handled in Collecting or
//   CollectingHeld with the recorded window in the foreground, and its batch
//   is exactly the stored result of the matched units, one Unicode key-down
//   per unit, after which the state is Idle at the root;
// - the keystroke path takes no heap memory.
//
// Input: a header byte (compose key: low 3 bits; number of sequences: next
// 3 bits), the sequences (a byte with the lengths, then one byte per
// sequence unit from a typable alphabet, two bytes per result unit), then
// the steps, one operation byte and its argument bytes each.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../res/resource.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "fuzz_support.h"
#include "hook/hook.h"
#include "platform/host/sim.h"
#include "shell/window.h"

namespace {

const DWORD composeKeys[8] = {VK_APPS, VK_CAPITAL, VK_RMENU, VK_LSHIFT, 'A', VK_SPACE, VK_SCROLL, VK_OEM_2};
// Keys of the event stream; entry 0 is always the compose key.
const DWORD keys[16] = {0, 'A', 'B', 'C', 'E', '1', VK_SPACE, VK_OEM_MINUS, VK_LSHIFT, VK_RCONTROL, VK_LMENU,
                        VK_CAPITAL, VK_LWIN, VK_NUMLOCK, VK_APPS, VK_RETURN};
// What the sequences are made of: characters those keys type (with Shift or
// Caps Lock where needed), and one that only an input method sends.
const char16_t alphabet[16] = {u'a', u'b', u'c', u'e', u'A', u'B', u'1', u'!', u' ', u'-', u'_', u'\r',
                               u'C', u'E', u'?', 0x00E9};

HWND notepad;
// VELM_FUZZ_TRACE set: every result sent is printed, to see what a seed does.
bool trace;
const HWND elsewhere = reinterpret_cast<HWND>(0x7777);

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t unit() {
    uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
  }
};

struct Run {
  ComposeTable table;
  fuzz::Sequences stored;
  std::u16string matched;  // the units the matcher has followed since the root
};

bool Collecting(HookState state) { return state == HookState::Collecting || state == HookState::CollectingHeld; }

// The edge that the walk of these units from the root ends on, or null.
const TrieEdge* Walk(const ComposeTable& table, const std::u16string& units) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : units) {
    if (edge->isLeaf || edge->target < 0) return nullptr;
    const TrieNode& node = table.nodes.start[edge->target];
    uint64_t at = FindEdge(node, unit);
    if (at == node.edges.size || node.edges.start[at].unit != unit) return nullptr;
    edge = node.edges.start + at;
  }
  return edge;
}

void CheckState(Run& run) {
  int state = static_cast<int>(composeState.hookState);
  FUZZ_CHECK(state >= 0 && state <= 4, "hookState " + std::to_string(state));
  const TrieEdge* position = composeState.position;
  FUZZ_CHECK(position == &run.table.root || fuzz::IsInnerEdgeOf(run.table, position),
             "position is neither the root nor an inner edge");
  if (position == &run.table.root) run.matched.clear();
  FUZZ_CHECK(Walk(run.table, run.matched) == position,
             "position is not where the matched units " + fuzz::Hex(run.matched) + " lead");
  if (composeState.hookState == HookState::Idle || composeState.hookState == HookState::AwaitingRelease) {
    FUZZ_CHECK(position == &run.table.root, "a sequence position outside collecting, in state " +
                                                std::to_string(state));
  }
}

// Runs one message of the queue as the message loop does, checking what the
// matcher sent if it was a character.
void DispatchOne(Run& run) {
  if (sim::queue.empty()) return;
  MSG msg = sim::queue.front();
  sim::queue.pop_front();
  HookState before = composeState.hookState;
  const TrieEdge* from = composeState.position;
  size_t sent = sim::sendInputCalls.size();
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  bool character = msg.hwnd == mainWindow && (msg.message == WM_CHAR || msg.message == WM_SYSCHAR);
  if (sim::sendInputCalls.size() == sent) {
    if (character && Collecting(before) && composeState.position != from && composeState.position != &run.table.root) {
      run.matched += static_cast<char16_t>(msg.wParam & 0xFFFF);
    }
    return;
  }
  FUZZ_CHECK(character, "SendInput outside the handling of a character (message " + std::to_string(msg.message) + ")");
  FUZZ_CHECK(Collecting(before), "a result was sent in state " + std::to_string(static_cast<int>(before)));
  FUZZ_CHECK(sim::foreground == composeState.targetWindow, "a result was sent to a window that lost the foreground");
  std::u16string sequence = run.matched + static_cast<char16_t>(msg.wParam & 0xFFFF);
  std::u16string batch;
  for (size_t i = sent; i < sim::sendInputCalls.size(); ++i) {
    const std::vector<INPUT>& call = sim::sendInputCalls[i];
    FUZZ_CHECK(call.size() == 1, "a SendInput call with " + std::to_string(call.size()) + " events");
    const INPUT& input = call[0];
    FUZZ_CHECK(input.type == INPUT_KEYBOARD && input.ki.wVk == 0 && input.ki.dwFlags == KEYEVENTF_UNICODE &&
                   input.ki.time == 0 && input.ki.dwExtraInfo == 0,
               "a sent event that is not a plain Unicode key-down");
    batch += static_cast<char16_t>(input.ki.wScan);
  }
  auto found = run.stored.find(sequence);
  FUZZ_CHECK(found != run.stored.end(), "sent " + fuzz::Hex(batch) + " for " + fuzz::Hex(sequence) +
                                            ", which is no stored sequence");
  FUZZ_CHECK(found->second.result == batch, "sent " + fuzz::Hex(batch) + " for " + fuzz::Hex(sequence) +
                                                ", whose result is " + fuzz::Hex(found->second.result));
  FUZZ_CHECK(composeState.hookState == HookState::Idle && composeState.position == &run.table.root,
             "not Idle at the root after sending");
  if (trace) fprintf(stderr, "sent %s for %s\n", fuzz::Hex(batch).c_str(), fuzz::Hex(sequence).c_str());
  run.matched.clear();
}

void KeyEvent(Run& run, Reader& in) {
  uint8_t b = in.byte();
  DWORD vk = keys[b & 15];
  if (vk == 0) vk = run.table.composeKey;
  bool up = (b & 0x10) != 0;
  DWORD flags = ((b & 0x20) ? LLKHF_INJECTED : 0u) | ((b & 0x40) ? LLKHF_ALTDOWN : 0u) |
                ((b & 0x80) ? LLKHF_EXTENDED : 0u);
  HookState before = composeState.hookState;
  const TrieEdge* position = composeState.position;
  HWND target = composeState.targetWindow;
  size_t sent = sim::sendInputCalls.size();
  bool swallowed = sim::Key(vk, up, (b >> 2) & 0x3F, flags);
  FUZZ_CHECK(sim::sendInputCalls.size() == sent, "the hook sent input");
  if ((flags & LLKHF_INJECTED) != 0 || before == HookState::Disabled) {
    FUZZ_CHECK(!swallowed, "an injected event or one while disabled was swallowed");
    FUZZ_CHECK(composeState.hookState == before && composeState.position == position &&
                   composeState.targetWindow == target,
               "an injected event or one while disabled changed the state");
  }
}

void Step(Run& run, Reader& in) {
  uint8_t op = in.byte();
  switch (op & 15) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
      KeyEvent(run, in);
      break;
    case 6:
      DispatchOne(run);
      break;
    case 7:
      while (!sim::queue.empty()) DispatchOne(run);
      break;
    case 8:
      sim::foreground = elsewhere;
      break;
    case 9:
      sim::foreground = notepad;
      break;
    case 10:
      PostMessageW(mainWindow, (op & 0x10) ? WM_SYSCHAR : WM_CHAR, in.unit() | (op & 0x20 ? 0x10000u : 0u), 0);
      break;
    case 11:
      // The tray menu's switch, as its command reaches the window.
      PostMessageW(mainWindow, WM_COMMAND, IDM_COMPOSE_ENABLED, 0);
      break;
    case 12: {
      // Types a character of the alphabet with its keys, as a user would.
      char16_t c = alphabet[in.byte() & 15];
      if (c < 0x80) sim::TypeKeys(std::string(1, static_cast<char>(c)));
      break;
    }
    case 13: {
      // A whole stored sequence after a tap of the compose key.
      if (run.stored.empty()) break;
      auto it = run.stored.begin();
      std::advance(it, in.byte() % run.stored.size());
      sim::Key(run.table.composeKey, false, 0x5D, LLKHF_EXTENDED);
      sim::Key(run.table.composeKey, true, 0x5D, LLKHF_EXTENDED);
      std::string text;
      for (char16_t c : it->first) text += c < 0x80 ? static_cast<char>(c) : '?';
      sim::TypeKeys(text);
      break;
    }
    default:
      KeyEvent(run, in);
      break;
  }
  CheckState(run);
}

void LoadTable(Run& run, Reader& in) {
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
  CompactTable(run.table);
  run.stored = fuzz::CheckTable(run.table, true);
}

void Fresh() {
  sim::posted.clear();
  sim::queue.clear();
  sim::passed.clear();
  sim::beeps.clear();
  sim::sendInputCalls.clear();
  sim::asyncKeyQueries.clear();
  sim::typed.clear();
  sim::defaultHandled.clear();
  for (int i = 0; i < 256; ++i) sim::keyDown[i] = sim::keyToggled[i] = false;
  sim::foreground = notepad;
  for (sim::MenuItem& item : sim::menuItems) {
    if (item.id == IDM_COMPOSE_ENABLED) item.state = MFS_CHECKED;
  }
}

void Play(Reader& in) {
  Fresh();
  Run run;
  LoadTable(run, in);
  composeState = ComposeState{};
  composeState.table = &run.table;
  composeState.position = &run.table.root;
  EnableCompose();
  CheckState(run);

  uint64_t allocations = sim::heap.allocCalls;
  while (in.more()) Step(run, in);
  while (!sim::queue.empty()) DispatchOne(run);
  CheckState(run);
  FUZZ_CHECK(sim::heap.allocCalls == allocations, "the keystroke path took heap memory");

  composeState = ComposeState{};
  ReleaseTable(run.table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartProcess();
  notepad = sim::foreground;
  trace = getenv("VELM_FUZZ_TRACE") != nullptr;
  FUZZ_CHECK(RegisterMainWindowClass() != 0 && CreateMainWindow() != nullptr, "no hidden window");
  FUZZ_CHECK(SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, nullptr, 0) != nullptr, "no hook");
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
