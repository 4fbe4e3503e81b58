// A working day's keys where a layout, the AltGr key, a long result, a
// pending dead key or a keymap switch meets a sequence: each row is typed
// on the Windows order of events and on Wine's (VELM's own SendInput passes
// through the hook inside the call), checks what the focused application
// typed, that every key's release went where its press went, and that no
// hook call typed more than one batch, however long the result.
#include <gtest/gtest.h>

#include <string>

#include "keyboard_fixture.h"

namespace {

using keyboard::Sequences;

class DayScenariosTest : public keyboard::KeyboardTest {};

std::u16string Repeated(const std::u16string& part, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// Ten thousand units each: Latin letters, arrows, emoji (surrogate pairs).
const std::u16string longLatin = Repeated(u"abcdefghij", 1000);
const std::u16string longMixed = Repeated(u"xy\u2190\u2192\U0001F600\U0001F680", 1250);

const Sequences sequences = {
    {u"ae", u"\u00e6"}, {u"\"a", u"\u00e4"}, {u"ll", longLatin}, {u"lm", longMixed}, {u"^a", u"\u00e2"},
    {u"\u00df\u00df", u"\u1e9e"}, {u"\u00f6\u00e4", u"\u0152"},
};

enum class Setup {
  Plain,
  ConsoleFirst,   // notepad is a German console, and German the default input language
  ConsoleLater,   // the other window is a console; the user's layout is German
};

struct Row {
  const char* why;
  Setup setup;
  const char* keys;
  std::u16string typed;
  size_t beeps;
  uint32_t composeKey;
};

const Row rows[] = {
    // Consoles: their thread reports layout 0.
    {"a German console as the first window: the default input language", Setup::ConsoleFirst,
     "@de C+ C- Shift+ 2+ 2- Shift- a+ a-", u"\u00e4", 0, VK_APPS},
    {"a console after German typing elsewhere: the user's current layout", Setup::ConsoleLater,
     "@de C+ C- a+ a- e+ e- @other C+ C- Shift+ 2+ 2- Shift- a+ a-", u"\u00e6\u00e4", 0, VK_APPS},
    // AltGr: its left Ctrl (scan code 0x21D, the right Alt's time stamp)
    // belongs to right Alt as the compose key.
    {"German, right Alt as compose: AltGr tapped, then a e", Setup::Plain, "@de AltGr+ AltGr- a+ a- e+ e- x+ x-",
     u"\u00e6x", 0, VK_RMENU},
    {"German, AltGr held through the sequence", Setup::Plain, "@de AltGr+ a+ e+ e- a- AltGr- x+ x-", u"\u00e6x", 0,
     VK_RMENU},
    {"German, AltGr refused by Shift: the application gets AltGr with its Ctrl", Setup::Plain,
     "@de Shift+ AltGr+ Shift- q+ q- AltGr- x+ x-", u"@x", 0, VK_RMENU},
    {"German, the user's right Ctrl held: refused, Ctrl+AltGr+q as today", Setup::Plain,
     "@de RCtrl+ AltGr+ q+ q- AltGr- RCtrl- x+ x-", u"@x", 0, VK_RMENU},
    {"German, the user's left Ctrl alone is an ordinary key", Setup::Plain, "@de Ctrl+ Ctrl- AltGr+ AltGr- a+ a- e+ e-",
     u"\u00e6", 0, VK_RMENU},
    {"German, the user's left Ctrl tapped while AltGr is held: it ends that sequence, and is not handed on later",
     Setup::Plain, "@de AltGr+ Ctrl+ Ctrl- AltGr+ AltGr- a+ a- e+ e- Shift+ x+ x- Shift-", u"\u00e6X", 1, VK_RMENU},
    {"German, AltGr handed on with Ctrl held, Ctrl let go of: AltGr stays AltGr in the application, so another "
     "program's compose tap while AltGr repeats is refused",
     Setup::Plain, "@de Ctrl+ AltGr+ Ctrl- !C+ !C- !C+ !C- AltGr* a+ a- e+ e- AltGr- x+ x-", u"\u20acx", 0,
     VK_RMENU},
    {"German, the user's left Ctrl pressed while AltGr is held, handed on as the sequence fails: AltGr's release "
     "leaves it down in the application",
     Setup::Plain, "@de AltGr+ Ctrl+ x+ x- z+ z- AltGr- x+ x- Ctrl- y+ y-", u"\u001a\u0018y", 1, VK_RMENU},
    {"German, menu key as compose: the user's left Ctrl tapped while AltGr, a sequence's, is held; AltGr's Ctrl "
     "then ends in a system that holds none",
     Setup::Plain, "@de C+ C- AltGr+ q+ q- Ctrl+ Ctrl- AltGr- x+ x-", u"x", 1, VK_APPS},
    {"German, menu key as compose: AltGr, a sequence's, pressed and let go of while the user's left Ctrl is held; "
     "the user's release then ends in a system that holds none",
     Setup::Plain, "@de C+ C- Ctrl+ AltGr+ q+ q- AltGr- Ctrl- x+ x-", u"x", 1, VK_APPS},
    {"German, menu key as compose: the user's left Ctrl, a failed sequence's, let go of while AltGr is held: AltGr "
     "stays AltGr",
     Setup::Plain, "@de C+ C- Ctrl+ x+ x- AltGr+ Ctrl- q+ q- AltGr- y+ y-", u"@y", 1, VK_APPS},
    {"German, left Ctrl as compose: AltGr types its character, the left Ctrl composes", Setup::Plain,
     "@de AltGr+ q+ q- AltGr- Ctrl+ Ctrl- a+ a- e+ e- x+ x-", u"@\u00e6x", 0, VK_LCONTROL},
    {"German, AltGr pressed and let go of while the user holds the left Ctrl: Ctrl stays down in the application",
     Setup::Plain, "@de Ctrl+ AltGr+ AltGr- x+ x- Ctrl- y+ y-", u"\u0018y", 0, VK_APPS},
    {"German, the same with right Alt as compose: refused, AltGr goes on with its Ctrl, and Ctrl stays down",
     Setup::Plain, "@de Ctrl+ AltGr+ AltGr- x+ x- Ctrl- y+ y-", u"\u0018y", 0, VK_RMENU},
    {"US, no AltGr: right Alt as compose as before", Setup::Plain, "AltGr+ AltGr- a+ a- e+ e-", u"\u00e6", 0,
     VK_RMENU},
    // A dead key pending in the application: the sequence sees the plain
    // characters, and the application keeps its accent for its next key.
    {"German: ^ typed, then compose a e, then o", Setup::Plain, "@de ^+ ^- C+ C- a+ a- e+ e- o+ o-",
     u"\u00e6\u00f4", 0, VK_APPS},
    {"German: ^ typed, then a sequence with a dead key of its own", Setup::Plain, "@de ^+ ^- C+ C- ^+ ^- a+ a- o+ o-",
     u"\u00e2\u00f4", 0, VK_APPS},
    {"German: ^ typed, then a sequence that fails", Setup::Plain, "@de ^+ ^- C+ C- q+ q- o+ o-", u"\u00f4", 1,
     VK_APPS},
    // Long results: the hook types one batch, the window thread the rest;
    // keys typed meanwhile are held and replayed after it.
    {"a 10,000-unit result, then words at once: whole, and before the words", Setup::Plain,
     "C+ C- l+ l- l+ l- w+ w- o+ Space+ o- Space- @pump", longLatin + u"wo ", 0, VK_APPS},
    {"letters, arrows and emoji: no pair split, the words after it", Setup::Plain,
     "C+ C- l+ l- m+ m- w+ w- o+ o- @pump", longMixed + u"wo", 0, VK_APPS},
    {"a sequence typed meanwhile composes after it", Setup::Plain, "C+ C- l+ l- l+ l- C+ C- a+ a- e+ e- x+ x- @pump",
     longLatin + u"\u00e6x", 0, VK_APPS},
    {"a long sequence typed meanwhile: both whole, in order", Setup::Plain,
     "C+ C- l+ l- l+ l- C+ C- l+ l- m+ m- x+ x- @pump", longLatin + longMixed + u"x", 0, VK_APPS},
    {"Shift pressed meanwhile and released after the result", Setup::Plain,
     "C+ C- l+ l- l+ Shift+ l- w+ w- @pump Shift- x+ x-", longLatin + u"Wx", 0, VK_APPS},
    {"the sequence's last key released after the result is out", Setup::Plain, "C+ C- l+ l- l+ w+ w- @pump l- x+ x-",
     longLatin + u"wx", 0, VK_APPS},
};

TEST_F(DayScenariosTest, ScenarioTable) {
  for (bool wine : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(wine ? "Wine order: " : "Windows order: ") + row.why + ": " + row.keys);
      ReleaseTable(table);
      table = ComposeTable{};
      Load(sequences, row.composeKey);
      ClearRecords();
      for (HWND window : {notepad, other}) sim::LayoutOf(sim::ThreadOf(window)) = sim::layoutUs;
      sim::userLayout = sim::layoutUs;
      sim::reentrantInjection = wine;
      sim::layoutlessThreads.clear();
      sim::defaultInputLayout = sim::layoutUs;
      lastReportedLayout = nullptr;
      sim::pendingDeadKey = 0;
      if (row.setup == Setup::ConsoleFirst) {
        sim::layoutlessThreads.insert(sim::ThreadOf(notepad));
        sim::defaultInputLayout = sim::layoutGerman;
      }
      if (row.setup == Setup::ConsoleLater) sim::layoutlessThreads.insert(sim::ThreadOf(other));

      Play(row.keys);
      Pump();

      EXPECT_EQ(sim::typed.size(), row.typed.size());
      EXPECT_TRUE(sim::typed == row.typed) << sim::Utf8(sim::typed.substr(0, 40));
      EXPECT_EQ(sim::beeps.size(), row.beeps);
      EXPECT_EQ(PairingFaults(), "");
      EXPECT_EQ(composeState.hookState, HookState::Idle);
      EXPECT_EQ(output.stage, OutputStage::None);
      EXPECT_EQ(HeldCount(), 0u);
      EXPECT_LE(sim::mostEventsSentInOneHookCall, outputBatch);
      // AltGr's Ctrl reaches the application only with a right Alt that does.
      bool rightAltPassed = false, altGrControlPassed = false;
      for (const sim::LowLevelEvent& e : sim::passed) {
        if (e.data.vkCode == VK_RMENU) rightAltPassed = true;
        if (e.data.vkCode == VK_LCONTROL && e.data.scanCode == 0x21D) altGrControlPassed = true;
      }
      if (row.composeKey == VK_RMENU) {
        EXPECT_EQ(altGrControlPassed, rightAltPassed);
      }
    }
  }
  sim::reentrantInjection = false;
}

}  // namespace
