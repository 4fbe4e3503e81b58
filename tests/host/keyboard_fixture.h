// A running compose service without the rest of the start-up: a loaded and
// published table, the hook installed in the stand-in, the hidden window,
// and the log open at every level so each keystroke's lines can be read
// back. Keys are typed as a person types them: by their place on the
// keyboard of the focused window's layout, with a little script language
// for the orders that matter (see Play).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/matcher.h"
#include "compose/table.h"
#include "hook/desktop_watch.h"
#include "hook/elevation.h"
#include "hook/held_back.h"
#include "hook/hook.h"
#include "hook/output.h"
#include "hook/own_input.h"
#include "hook/key_owners.h"
#include "hook/look.h"
#include "hook/translation.h"
#include "hook/watchdog.h"
#include "log/log.h"
#include "shell/window.h"
#include "support/program.h"

namespace keyboard {

using Lines = std::vector<std::string>;
using Sequences = std::vector<std::pair<std::u16string, std::u16string>>;

// Menu key as the compose key, an extended key on real keyboards.
constexpr DWORD composeVk = VK_APPS;

class KeyboardTest : public ProgramTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads and publishes the table as start-up does, and installs the hook.
  void Load(const Sequences& sequences, uint32_t composeKey = composeVk);

  // Forgets what the simulated desktop recorded, keeping windows and hook.
  void ClearRecords();

  // The compose key's own place on the keyboard.
  bool Compose(bool up);
  void TapCompose();
  // A key by the character it types on the focused window's layout (dead
  // keys included), without the modifiers that character may need.
  bool Letter(char16_t character, bool up);
  void TypeLetter(char16_t character);

  // A key as its events would have left it: the hook holds it for `owner`
  // (the sequence's, or an earlier one's) or not, and the system has it down
  // or not. The system's key the hook does not hold went down through it; a
  // key the hook holds that is down in the system went down there unseen.
  void Hold(DWORD vk, KeyOwner owner, bool systemDown);

  // Plays a script of key events, separated by spaces:
  //   C+ C- C*          the compose key down, up, down again (auto-repeat)
  //   x+ x- x*          the key that types x on the focused layout (UTF-8)
  //   Shift+ RShift+ Ctrl+ RCtrl+ Alt+ AltGr+ Win+ Caps+ NumLock+ Space+
  //   F4+ F10+ Menu+    the named key (and - and * likewise)
  //   @other @notepad   another window takes the foreground and the focus
  //   @us @de @fr       the user switches the focused window's layout
  //   @secure           to the secure desktop and back, every key released
  //   @secure+caps      the same, with Caps Lock tapped there
  //   @quietsecure      @secure on a system that sends no desktop switch notice
  //   @start            the hook installed and the keys down read, as at start-up
  //   @admin            an elevated window takes the foreground and focus
  //   @unhook           the system removes the hook
  //   @slowhook         the next hook call takes 1.5 s (a busy machine)
  //   @protected        the other window, whose process cannot be asked, in front
  //   @sleep            sleep and resume, the hook removed meanwhile
  //   @tick             two seconds pass and the watchdog's timer ticks
  //   @mouse            the mouse moves
  //   !x+ !C+ ...       the key as another program injects it
  //   #x                another program's Unicode key-down of x (VK_PACKET)
  //   @pump             the program's thread handles the messages posted to it
  void Play(const std::string& script);
  // The hidden window handles what was posted to the program's thread.
  static void Pump();
  void InjectKey(const std::string& name, bool up);

  // Each key-up that reached the system found its key down there, from a
  // press that reached it; and, once every key is physically up, no key is
  // down in the system. Empty when both hold, else what broke.
  static std::string PairingFaults();

  static Lines Hook(const Lines& texts) {
    Lines lines;
    for (const std::string& t : texts) lines.push_back("[HOOK] " + t);
    return lines;
  }
  // The units of every SendInput event so far, checking each is a lone
  // Unicode key-down.
  static std::u16string SentUnits();
  // The tray looks posted to the hidden window so far, in order, checking
  // that nothing else was posted to the program's windows.
  static std::vector<TrayLook> PostedLooks();

  ComposeTable table;
  HWND notepad = nullptr;
  HWND other = nullptr;
  HWND admin = nullptr;  // a window of a program run as administrator
  uint32_t composeKey = composeVk;
};

}  // namespace keyboard
