/*
 * Drives the keyboard hook with simulated key events and reads back what the system, the
 * applications and the tray were given. SetUp opens the log and makes the windows; Load must come
 * next, as it fills the table, points composeState at it and installs the hook. Play then turns a
 * script of short tokens into key events, window switches and system incidents, and Pump delivers
 * the messages these leave in the queue. Afterwards PairingFaults, SentUnits and PostedLooks check
 * the records that the simulation kept on the way.
 */
#include "keyboard_fixture.h"

#include <map>
#include <sstream>

namespace keyboard {

namespace {

// The extended flag is part of a key's identity: 0x1D is the left Ctrl without it and the right
// Ctrl with it.
struct NamedKey {
  DWORD scanCode;
  bool extended;
};

// Keys by name, at their places on a PC keyboard.
const std::map<std::string, NamedKey> namedKeys = {
    {"Shift", {0x2A, false}}, {"RShift", {0x36, false}}, {"Ctrl", {0x1D, false}}, {"RCtrl", {0x1D, true}},
    {"Alt", {0x38, false}},   {"AltGr", {0x38, true}},   {"Win", {0x5B, true}},   {"Caps", {0x3A, false}},
    {"NumLock", {0x45, false}}, {"Space", {0x39, false}}, {"F4", {0x3E, false}},   {"F10", {0x44, false}},
    {"Menu", {0x5D, true}},   {"Enter", {0x1C, false}},
};

// Where each possible compose key is.
NamedKey PlaceOf(uint32_t vk) {
  // Scan code 0 stands for a key not listed; Compose still works with it, since it passes the
  // virtual key as well.
  switch (vk) {
    case VK_APPS:
      return {0x5D, true};
    case VK_RCONTROL:
      return {0x1D, true};
    case VK_RMENU:
      return {0x38, true};
    case VK_CAPITAL:
      return {0x3A, false};
    case VK_LSHIFT:
      return {0x2A, false};
    case VK_SCROLL:
      return {0x46, false};
    default:
      return {0, false};
  }
}

// Takes one UTF-16 unit, so a character outside the basic plane would give just its high
// surrogate.
std::u16string FirstCharacter(const std::string& utf8) { return sim::Utf16(utf8).substr(0, 1); }

}  // namespace

void KeyboardTest::SetUp() {
  ProgramTest::SetUp();
  privateHeap = HeapCreate(0, 0, 0);
  ASSERT_TRUE(LogOpen(u"velm.log", 15));
  ASSERT_NE(RegisterMainWindowClass(), 0);
  ASSERT_NE(CreateMainWindow(), nullptr);
  // The window in the foreground at this point serves as notepad, the one that ClearRecords goes
  // back to.
  notepad = sim::foreground;
  other = sim::AddApplicationWindow(u"Other");
  admin = sim::AddApplicationWindow(u"Admin");
  sim::Elevate(admin);
}

void KeyboardTest::TearDown() {
  ReleaseTable(table);
  ProgramTest::TearDown();
}

void KeyboardTest::Load(const Sequences& sequences, uint32_t key) {
  composeKey = key;
  table.composeKey = key;
  uint64_t line = 1;
  for (const auto& [sequence, result] : sequences) {
    LineList conflicts = InsertSequence(table, sequence.data(), sequence.size(), result.data(), result.size(), line++);
    // Sequences that conflict with each other end Load here, before the hook is installed.
    ASSERT_EQ(conflicts.size, 0u);
    ReleaseLineList(conflicts);
  }
  CompactTable(table);
  composeState.table = &table;
  // A position at the root means that no key of a sequence has been matched yet.
  composeState.position = &table.root;
  EnableCompose();
  ReadOwnIntegrity();
  ASSERT_NE(InstallKeyboardHook(), nullptr);
  WatchDesktop();
  NewLines();
}

void KeyboardTest::ClearRecords() {
  sim::ForgetInputRecords();
  // Both tables are cleared because they can differ: a key that the hook swallows is down
  // physically but not for the system.
  for (int i = 0; i < 256; ++i) sim::keyDown[i] = sim::physicalDown[i] = false;
  ForgetHeldKeys();
  sim::Activate(notepad);
  NewLines();
}

// Puts a key straight into a held state, without sending an event through the hook. Earlier is
// reached in two steps: the key is taken first, then the start of a new sequence makes it an
// earlier one's.
void KeyboardTest::Hold(DWORD vk, KeyOwner owner, bool systemDown) {
  KBDLLHOOKSTRUCT press{vk, 0, 0, 0, 0};
  sim::keyDown[vk] = false;
  if (owner != KeyOwner::System) TakeKey(press);
  if (owner == KeyOwner::Earlier) StartSequenceKeys();
  if (owner == KeyOwner::System && systemDown) FollowSystemKey(press);
  // Set last, so that the calls above find the key up in the system, whatever state the test asks
  // for.
  sim::keyDown[vk] = systemDown;
}

// The virtual key is sent as it is, not worked out from the layout; the place adds only the scan
// code and the extended flag.
bool KeyboardTest::Compose(bool up) {
  NamedKey place = PlaceOf(composeKey);
  return sim::Key(composeKey, up, place.scanCode, place.extended ? LLKHF_EXTENDED : 0);
}

void KeyboardTest::TapCompose() {
  Compose(false);
  Compose(true);
}

bool KeyboardTest::Letter(char16_t character, bool up) {
  DWORD scanCode = 0;
  EXPECT_TRUE(sim::KeyWithCharacter(character, &scanCode)) << "no key for U+" << std::hex << int(character);
  // Only the character's own key moves, so a Shift or AltGr that it needs must already be held.
  return sim::Press(scanCode, up);
}

void KeyboardTest::TypeLetter(char16_t character) {
  Letter(character, false);
  Letter(character, true);
}

// Tokens are separated by white space. "C+ C- a+ a-" taps the compose key and then a; "@" starts a
// command, "#" injects a character and "!" before a name makes the key another program's.
void KeyboardTest::Play(const std::string& script) {
  std::istringstream in(script);
  std::string token;
  while (in >> token) {
    SCOPED_TRACE(token);
    if (token == "@other" || token == "@notepad") {
      sim::Activate(token == "@other" ? other : notepad);
      continue;
    }
    if (token == "@pump") {
      Pump();
      continue;
    }
    if (token == "@secure" || token == "@secure+caps") {
      sim::SecureDesktopWith(token == "@secure" ? std::vector<DWORD>{} : std::vector<DWORD>{VK_CAPITAL});
      Pump();
      continue;
    }
    if (token == "@quietsecure") {
      // The event is off just for this switch, so the program is not told of it, while later
      // switches in the script are announced again.
      sim::desktopSwitchEvents = false;
      sim::SecureDesktop();
      sim::desktopSwitchEvents = true;
      Pump();
      continue;
    }
    if (token == "@start") {
      ASSERT_NE(InstallKeyboardHook(), nullptr);
      ReadSystemKeys();
      continue;
    }
    if (token == "@admin") {
      sim::Activate(admin);
      continue;
    }
    if (token == "@slowhook") {
      sim::hookDelayMilliseconds = 1500;
      sim::hookDelayEvents = 1;
      continue;
    }
    if (token == "@protected") {
      // Nothing in Play takes the process off this list, so it refuses for the rest of the script.
      sim::processesRefusingQuery.push_back(sim::ProcessOf(other));
      sim::Activate(other);
      continue;
    }
    if (token == "@unhook") {
      sim::RemoveHookAsSystem();
      continue;
    }
    if (token == "@sleep") {
      sim::SleepAndResume(true);
      Pump();
      continue;
    }
    if (token == "@tick") {
      // Stands in for one period of the flush timer: 2000 ms pass, and the message that its
      // callback would post is posted here.
      sim::PassTime(2000);
      PostMessageW(mainWindow, WM_FLUSH_LOG, 0, 0);
      Pump();
      continue;
    }
    if (token == "@mouse") {
      sim::MoveMouse();
      continue;
    }
    if (token[0] == '#') {
      sim::InjectOther(VK_PACKET, false, 0, FirstCharacter(token.substr(1))[0]);
      continue;
    }
    if (token == "@us" || token == "@de" || token == "@fr") {
      sim::SwitchLayout(token == "@us" ? sim::layoutUs : token == "@de" ? sim::layoutGerman : sim::layoutFrench);
      continue;
    }
    ASSERT_GE(token.size(), 2u);
    char action = token.back();
    ASSERT_TRUE(action == '+' || action == '-' || action == '*');
    // "*" counts as a press, so "a+ a* a-" is a key held long enough to repeat once.
    bool up = action == '-';
    std::string name = token.substr(0, token.size() - 1);
    if (name[0] == '!') {
      InjectKey(name.substr(1), up);
    } else if (name == "C") {
      Compose(up);
    } else if (auto named = namedKeys.find(name); named != namedKeys.end()) {
      // Names are looked up before single characters; otherwise "F4+" would press the letter F.
      sim::Press(named->second.scanCode, up, named->second.extended);
    } else {
      Letter(FirstCharacter(name)[0], up);
    }
  }
}

// Another program's SendInput names the virtual key (remappers and the
// on-screen keyboard do) and puts its own extra information, here none.
void KeyboardTest::InjectKey(const std::string& name, bool up) {
  // The compose key has no character to be found by, so its place is looked up instead.
  if (name == "C") {
    sim::InjectOther(composeKey, up, 0, PlaceOf(composeKey).scanCode);
    return;
  }
  DWORD scanCode = 0;
  ASSERT_TRUE(sim::KeyWithCharacter(FirstCharacter(name)[0], &scanCode));
  sim::InjectOther(sim::VirtualKeyOfScan(scanCode, false), up, 0, scanCode);
}

void KeyboardTest::Pump() {
  MSG msg;
  // The queue is checked first because GetMessageW waits when there is nothing to fetch. Messages
  // posted by the handlers themselves are delivered in the same call.
  while (!sim::queue.empty() && GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Replays the events that got past the hook and describes each fault, so an empty string means
// none. Repeated presses are fine, but a release of key 65 with no press before it is reported.
std::string KeyboardTest::PairingFaults() {
  bool down[256] = {};
  std::ostringstream faults;
  for (const sim::LowLevelEvent& e : sim::passed) {
    DWORD vk = e.data.vkCode & 0xFF;
    // Characters sent as VK_PACKET come as presses without releases, so pairing does not apply to
    // them.
    if (vk == VK_PACKET) continue;
    bool up = (e.data.flags & LLKHF_UP) != 0;
    if (up && !down[vk]) faults << "key " << vk << " released without a press; ";
    down[vk] = !up;
  }
  bool physical = sim::altGrControlDown;
  for (bool key : sim::physicalDown) physical = physical || key;
  // A key may rightly be down in the system while one is held, so this check waits until all are
  // up, including the Ctrl that comes with AltGr.
  if (!physical) {
    for (int vk = 0; vk < 256; ++vk) {
      if (sim::keyDown[vk]) faults << "key " << vk << " left down in the system; ";
    }
  }
  return faults.str();
}

std::u16string KeyboardTest::SentUnits() {
  std::u16string units;
  for (const std::vector<INPUT>& call : sim::sendInputCalls) {
    for (const INPUT& input : call) {
      EXPECT_EQ(input.type, INPUT_KEYBOARD);
      EXPECT_EQ(input.ki.wVk, 0);
      // The flags must match exactly, so a release or a scan-code event would fail here; the
      // character itself travels in wScan.
      EXPECT_EQ(input.ki.dwFlags, KEYEVENTF_UNICODE);
      EXPECT_EQ(input.ki.time, 0u);
      EXPECT_EQ(input.ki.dwExtraInfo, ownInputMark);
      units += static_cast<char16_t>(input.ki.wScan);
    }
  }
  return units;
}

std::vector<TrayLook> KeyboardTest::PostedLooks() {
  std::vector<TrayLook> looks;
  for (const MSG& msg : sim::posted) {
    EXPECT_EQ(msg.hwnd, mainWindow);
    // Output continuation is the one other message allowed among the looks; the looks keep the
    // order they were posted in.
    if (msg.message == WM_CONTINUE_OUTPUT) continue;
    EXPECT_EQ(msg.message, WM_TRAY_LOOK) << "posted message " << msg.message;
    EXPECT_EQ(msg.lParam, 0);
    if (msg.message == WM_TRAY_LOOK) looks.push_back(static_cast<TrayLook>(msg.wParam));
  }
  return looks;
}

}  // namespace keyboard
