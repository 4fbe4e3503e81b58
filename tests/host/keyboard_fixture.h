// A running compose service without the rest of the start-up: a loaded and
// published table, the hook installed in the stand-in, the hidden window
// whose procedure hands characters to the matcher, and the log open at every
// level so each keystroke's lines can be read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/matcher.h"
#include "compose/table.h"
#include "hook/hook.h"
#include "log/log.h"
#include "shell/window.h"
#include "support/program.h"

namespace keyboard {

using Lines = std::vector<std::string>;
using Sequences = std::vector<std::pair<std::u16string, std::u16string>>;

// Menu key as the compose key, an extended key on real keyboards.
constexpr DWORD composeVk = VK_APPS;
constexpr DWORD composeScan = 0x5D;
constexpr DWORD composeFlags = LLKHF_EXTENDED;

class KeyboardTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
    ASSERT_NE(RegisterMainWindowClass(), 0);
    ASSERT_NE(CreateMainWindow(), nullptr);
    notepad = sim::foreground;
  }
  void TearDown() override {
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  // Loads and publishes the table as start-up does, and installs the hook.
  void Load(const Sequences& sequences, uint32_t composeKey = composeVk) {
    table.composeKey = composeKey;
    uint64_t line = 1;
    for (const auto& [sequence, result] : sequences) {
      LineList conflicts =
          InsertSequence(table, sequence.data(), sequence.size(), result.data(), result.size(), line++);
      ASSERT_EQ(conflicts.size, 0u);
      ReleaseLineList(conflicts);
    }
    CompactTable(table);
    composeState.table = &table;
    composeState.position = &table.root;
    EnableCompose();
    ASSERT_NE(SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, nullptr, 0), nullptr);
    NewLines();
  }

  // Forgets what the simulated desktop recorded, keeping windows and hook.
  void ClearRecords() {
    sim::posted.clear();
    sim::queue.clear();
    sim::passed.clear();
    sim::beeps.clear();
    sim::sendInputCalls.clear();
    sim::asyncKeyQueries.clear();
    sim::typed.clear();
    for (bool& down : sim::keyDown) down = false;
    sim::foreground = notepad;
    NewLines();
  }

  bool Compose(bool up) { return sim::Key(composeVk, up, composeScan, composeFlags); }
  // Presses and releases the compose key.
  void TapCompose() {
    Compose(false);
    Compose(true);
  }
  // The scan code of a letter on a US keyboard, so posted lParams are real.
  static DWORD ScanOf(char letter) {
    static const char row[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    for (DWORD i = 0; i < sizeof row; ++i) {
      if (row[i] == letter) return 0x10 + i;
    }
    return 0;
  }
  bool Letter(char letter, bool up, DWORD flags = 0) {
    return sim::Key(static_cast<DWORD>(letter - 'a' + 'A'), up, ScanOf(letter), flags);
  }
  void TypeLetter(char letter) {
    Letter(letter, false);
    Letter(letter, true);
  }
  // Runs the message loop over what is queued: TranslateMessage makes the
  // characters, the window procedure hands them to the matcher.
  void Pump() {
    while (!sim::queue.empty()) {
      MSG msg = sim::queue.front();
      sim::queue.pop_front();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  static Lines Hook(const Lines& texts) {
    Lines lines;
    for (const std::string& t : texts) lines.push_back("[HOOK] " + t);
    return lines;
  }
  // The units of every SendInput event so far, checking each is a lone
  // Unicode key-down.
  std::u16string SentUnits() {
    std::u16string units;
    for (const std::vector<INPUT>& call : sim::sendInputCalls) {
      EXPECT_EQ(call.size(), 1u);
      for (const INPUT& input : call) {
        EXPECT_EQ(input.type, INPUT_KEYBOARD);
        EXPECT_EQ(input.ki.wVk, 0);
        EXPECT_EQ(input.ki.dwFlags, KEYEVENTF_UNICODE);
        EXPECT_EQ(input.ki.time, 0u);
        EXPECT_EQ(input.ki.dwExtraInfo, 0u);
        units += static_cast<char16_t>(input.ki.wScan);
      }
    }
    return units;
  }

  ComposeTable table;
  HWND notepad = nullptr;
};

}  // namespace keyboard
