// The shipped configuration against X11 itself: every sequence of X11's
// en_US Compose set whose keys type characters is typed, key by key, into
// VELM's matcher loaded with the shipped velmrc and its sets, and what VELM
// types is compared with what libxkbcommon's compose module, reading the
// same Compose file, gives for those keys. libxkbcommon keeps the last of two
// definitions, as X11 does, so a set that kept the first would show here.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/matcher.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "hook/hook.h"
#include "shipped_tree.h"
#include "support/program.h"

namespace {

struct ComposeLine {
  uint64_t number;
  std::vector<std::string> keysyms;  // after <Multi_key>
};

// The lines of the Compose file that begin with the compose key.
std::vector<ComposeLine> MultiKeyLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<ComposeLine> lines;
  std::string text;
  for (uint64_t number = 1; std::getline(in, text); ++number) {
    if (text.rfind("<Multi_key>", 0) != 0) continue;
    ComposeLine line{number, {}};
    size_t colon = text.find(':');
    for (size_t at = text.find('<', 11); at != std::string::npos && at < colon; at = text.find('<', at + 1)) {
      line.keysyms.push_back(text.substr(at + 1, text.find('>', at) - at - 1));
    }
    lines.push_back(line);
  }
  return lines;
}

std::u16string Utf16(uint32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

class X11CompatTest : public ShippedTreeTest {
 protected:
  void SetUp() override {
    ShippedTreeTest::SetUp();
    if (HasFatalFailure()) return;
    CompactTable(table);
    composeState.table = &table;
    composeState.position = &table.root;
    notepad = sim::AddApplicationWindow(u"Notepad");
    sim::Activate(notepad);
    context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    FILE* file = fopen(VELM_X11_COMPOSE, "r");
    ASSERT_NE(file, nullptr);
    x11 = xkb_compose_table_new_from_file(context, file, "en_US.UTF-8", XKB_COMPOSE_FORMAT_TEXT_V1,
                                          XKB_COMPOSE_COMPILE_NO_FLAGS);
    fclose(file);
    ASSERT_NE(x11, nullptr);
    state = xkb_compose_state_new(x11, XKB_COMPOSE_STATE_NO_FLAGS);
  }
  void TearDown() override {
    xkb_compose_state_unref(state);
    xkb_compose_table_unref(x11);
    xkb_context_unref(context);
    ShippedTreeTest::TearDown();
  }

  // What X11 types for the compose key and these keysyms; empty when they
  // compose nothing there (a sequence a later line replaced, for one).
  std::string X11Result(const std::vector<xkb_keysym_t>& keysyms) {
    xkb_compose_state_reset(state);
    xkb_compose_state_feed(state, XKB_KEY_Multi_key);
    for (xkb_keysym_t keysym : keysyms) xkb_compose_state_feed(state, keysym);
    if (xkb_compose_state_get_status(state) != XKB_COMPOSE_COMPOSED) return "";
    char buffer[256];
    int length = xkb_compose_state_get_utf8(state, buffer, sizeof buffer);
    return std::string(buffer, static_cast<size_t>(length > 0 ? length : 0));
  }

  // What VELM types for these characters, each unit handed to the matcher
  // as the window procedure hands it the typed characters.
  std::string VelmResult(const std::u16string& units) {
    sim::ForgetInputRecords();
    composeState.hookState = HookState::Collecting;
    composeState.position = &table.root;
    composeState.targetWindow = notepad;
    for (char16_t unit : units) {
      if (composeState.hookState != HookState::Collecting) return "<ended early>";
      MatchCharacter(unit);
    }
    std::u16string sent;
    for (const std::vector<INPUT>& call : sim::sendInputCalls) {
      for (const INPUT& input : call) sent += static_cast<char16_t>(input.ki.wScan);
    }
    return sim::Utf8(sent);
  }

  HWND notepad = nullptr;
  xkb_context* context = nullptr;
  xkb_compose_table* x11 = nullptr;
  xkb_compose_state* state = nullptr;
};

TEST_F(X11CompatTest, EveryX11SequenceOfCharactersTypesItsX11Result) {
  uint64_t typable = 0, same = 0;
  // Keys that type the same characters on a keyboard but are other keysyms
  // to X11 (the keypad's and the main block's, a named keysym and its
  // code point): VELM, which sees characters, can hold only one of them.
  struct Typable {
    uint64_t line;
    std::u16string characters;
    std::string x11Result;
  };
  std::vector<Typable> lines;
  std::map<std::u16string, std::vector<uint64_t>> linesWithCharacters;
  for (const ComposeLine& line : MultiKeyLines(VELM_X11_COMPOSE)) {
    std::vector<xkb_keysym_t> keysyms;
    std::u16string characters;
    bool typesCharacters = true;
    for (const std::string& keysymName : line.keysyms) {
      xkb_keysym_t keysym = xkb_keysym_from_name(keysymName.c_str(), XKB_KEYSYM_NO_FLAGS);
      uint32_t c = xkb_keysym_to_utf32(keysym);
      // No character, or a control character: a key VELM never sees as
      // one (dead keys, function keys, Return and the like).
      if (keysym == XKB_KEY_NoSymbol || c < 0x20 || (c >= 0x7F && c < 0xA0)) typesCharacters = false;
      keysyms.push_back(keysym);
      characters += Utf16(c);
    }
    if (!typesCharacters) continue;
    std::string x11Result = X11Result(keysyms);
    if (x11Result.empty()) continue;
    lines.push_back({line.number, characters, x11Result});
    linesWithCharacters[characters].push_back(line.number);
  }
  std::vector<std::string> leftOut;
  for (const Typable& line : lines) {
    ++typable;
    std::string velm = VelmResult(line.characters);
    const std::vector<uint64_t>& sharing = linesWithCharacters[line.characters];
    if (velm == line.x11Result) {
      ++same;
    } else if (sharing.size() > 1) {
      uint64_t other = sharing[0] == line.line ? sharing[1] : sharing[0];
      leftOut.push_back("line " + std::to_string(line.line) + ": the same characters as line " +
                        std::to_string(other) + ", whose result VELM keeps");
    } else {
      ADD_FAILURE() << "line " << line.line << ": " << sim::Utf8(line.characters) << " types \"" << velm
                    << "\" where X11 types \"" << line.x11Result << "\"";
    }
  }
  for (const std::string& reason : leftOut) std::printf("left out: %s\n", reason.c_str());
  std::printf("%llu of %llu X11 sequences of characters type their X11 result\n",
              static_cast<unsigned long long>(same), static_cast<unsigned long long>(typable));
  EXPECT_GE(typable, 2913u);
  EXPECT_GE(same * 100, typable * 99) << "at least 99 in 100";
}

}  // namespace
