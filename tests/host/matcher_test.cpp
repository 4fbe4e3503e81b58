// The matcher: each outcome of a unit by state on entry, the log lines, the
// Unicode events that type a result, and SendKeyEvent's one event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard_fixture.h"

namespace {

using keyboard::Lines;
using keyboard::Sequences;

// Most tests below skip the keyboard: they put composeState into a chosen state by hand and call
// MatchCharacter directly, then read what the simulated system recorded. Only the last test goes
// through simulated key presses.
class MatcherTest : public keyboard::KeyboardTest {
 protected:
  // The edge a stored prefix leads to.
  const TrieEdge* EdgeOf(const std::u16string& prefix) {
    // The walk starts at the root edge, so an empty prefix returns &table.root itself. The pointer
    // returned for a stored prefix belongs to the current table, so it has to be asked for again
    // after a reload.
    const TrieEdge* edge = &table.root;
    for (char16_t unit : prefix) {
      edge = FollowEdge(table, *edge, unit);
      if (edge == nullptr) return nullptr;
    }
    return edge;
  }
};

// A made-up handle. It only has to differ from notepad, the target window the tests set.
const HWND elsewhere = reinterpret_cast<HWND>(0x7777);

const HookState Idle = HookState::Idle;
const HookState Awaiting = HookState::AwaitingRelease;
const HookState Held = HookState::CollectingHeld;
const HookState Collecting = HookState::Collecting;
const HookState Disabled = HookState::Disabled;

// The entries are chosen for their neighbours. "ab" and "ae" share the edge for a, and c falls
// between b and e. At the root, 0x00E9 and 0xFF41 are both first units: a signed 16-bit comparison
// would take 0xFF41 as negative and put it before every other unit, so the search would miss it.
const Sequences sampleTable = {
    {u"ab", u"x"},  {u"ae", u"\u00e6"},          {u"q", u"\U0001F600"}, {u"3u", u"a\u0301b"},
    {u"o/", u"\u00f8"}, {u"\uff41\u00e9", u"w"}, {u"\u00e9", u"v"},
};

// Root and Prefix name a fixed edge, while Unchanged means the very pointer set before the units
// came. The disabled row needs that difference: it starts at the edge for a and has to stay there,
// not go back to the root.
enum class Position { Root, Unchanged, Prefix };

// One run of the matcher: the state and prefix it starts from, the units fed to it, and everything
// that can be observed afterwards.
struct MatcherRow {
  const char* why;
  Sequences sequences;
  HookState before;
  std::u16string prefix;  // already matched when the units come
  std::u16string units;
  bool otherForeground;  // another window has the foreground by the last unit
  HookState after;
  Position position;
  std::u16string expectedPrefix;  // for Position::Prefix
  // True stands for exactly one MB_ICONERROR beep, false for no beep at all.
  bool beep;
  // Empty also means that SendInput was not called, not even with zero events.
  std::u16string sent;
  // Written without the "[HOOK] " tag, which Hook() adds before the comparison.
  Lines lines;
};

const char* const noMatch = "No matching sequence found.";
const char* const prefixLine = "Prefix matches, continue collecting.";
const char* const foundLine = "Sequence found, sending.";
const char* const foregroundLine = "Foreground window changed. Stopping collecting.";

// The log gives units as decimal UTF-16 values, so U+1F600 appears as 55357 (0xD83D) and then
// 56832 (0xDE00). The rows with another window in front come in a pair: the same leaf is typed
// from Collecting but refused with a beep from CollectingHeld, since only the held state checks
// the foreground here. An inner edge goes on in either case, because nothing is typed yet.
const MatcherRow matcherRows[] = {
    {"idle: only logged", sampleTable, Idle, u"", u"a", false, Idle, Position::Unchanged, u"", false, u"",
     {"Spurious character (not collecting): 97"}},
    {"awaiting release: only logged", sampleTable, Awaiting, u"", u"q", false, Awaiting, Position::Unchanged, u"",
     false, u"", {"Spurious character (not collecting): 113"}},
    {"disabled: only logged, even a unit that would complete", sampleTable, Disabled, u"a", u"b", false, Disabled,
     Position::Unchanged, u"", false, u"", {"Spurious character (not collecting): 98"}},
    {"collecting: first unit of two moves to its inner edge", sampleTable, Collecting, u"", u"a", false, Collecting,
     Position::Prefix, u"a", false, u"", {"Got character: 97", prefixLine}},
    {"held: first unit keeps the held state", sampleTable, Held, u"", u"a", false, Held, Position::Prefix, u"a",
     false, u"", {"Got character: 97", prefixLine}},
    {"collecting: second unit types the result", sampleTable, Collecting, u"a", u"b", false, Idle, Position::Root,
     u"", false, u"x", {"Got character: 98", foundLine, "Sending character: 120"}},
    {"held: a sequence completed with compose held is typed the same", sampleTable, Held, u"a", u"e", false, Idle,
     Position::Root, u"", false, u"\u00e6", {"Got character: 101", foundLine, "Sending character: 230"}},
    {"collecting: both units in one go", sampleTable, Collecting, u"", u"o/", false, Idle, Position::Root, u"",
     false, u"\u00f8", {"Got character: 111", prefixLine, "Got character: 47", foundLine, "Sending character: 248"}},
    {"surrogate pair result: two events, high surrogate first", sampleTable, Collecting, u"", u"q", false, Idle,
     Position::Root, u"", false, u"\U0001F600",
     {"Got character: 113", foundLine, "Sending character: 55357", "Sending character: 56832"}},
    {"three-unit result: three events in pool order, in one call", sampleTable, Collecting, u"3", u"u", false, Idle,
     Position::Root, u"", false, u"a\u0301b",
     {"Got character: 117", foundLine, "Sending character: 97", "Sending character: 769", "Sending character: 98"}},
    {"units at and above 0x8000 compare unsigned", sampleTable, Collecting, u"", u"\uff41\u00e9", false, Idle,
     Position::Root, u"", false, u"w",
     {"Got character: 65345", prefixLine, "Got character: 233", foundLine, "Sending character: 119"}},
    {"collecting: the hook asked for the window at the key's press, so a leaf is typed", sampleTable, Collecting,
     u"a", u"b", true, Idle, Position::Root, u"", false, u"x", {"Got character: 98", foundLine,
     "Sending character: 120"}},
    {"held: a leaf reached with another window in front: nothing typed", sampleTable, Held, u"a", u"b", true, Idle,
     Position::Root, u"", true, u"", {"Got character: 98", foregroundLine}},
    {"inner edge matched with another window in front goes on", sampleTable, Collecting, u"", u"a", true, Collecting,
     Position::Prefix, u"a", false, u"", {"Got character: 97", prefixLine}},
    {"no edge for the first unit", sampleTable, Collecting, u"", u"k", false, Idle, Position::Root, u"", true, u"",
     {"Got character: 107", noMatch}},
    {"no edge after a matching prefix; what follows is spurious", sampleTable, Collecting, u"", u"akb", false, Idle,
     Position::Root, u"", true, u"",
     {"Got character: 97", prefixLine, "Got character: 107", noMatch, "Spurious character (not collecting): 98"}},
    {"a unit between two edges of a node", sampleTable, Held, u"a", u"c", false, Idle, Position::Root, u"", true,
     u"", {"Got character: 99", noMatch}},
    {"a unit above every edge of a node", sampleTable, Collecting, u"", u"\uffff", false, Idle, Position::Root, u"",
     true, u"", {"Got character: 65535", noMatch}},
    {"table without sequences: every unit fails", {}, Collecting, u"", u"a", false, Idle, Position::Root, u"", true,
     u"", {"Got character: 97", noMatch}},
    {"held, table without sequences", {}, Held, u"", u"z", false, Idle, Position::Root, u"", true, u"",
     {"Got character: 122", noMatch}},
};

TEST_F(MatcherTest, OutcomeTable) {
  for (const MatcherRow& row : matcherRows) {
    SCOPED_TRACE(row.why);
    // All rows share one fixture, so each builds its own table. The old one is released first,
    // because overwriting the struct would lose its memory.
    ReleaseTable(table);
    table = ComposeTable{};
    Load(row.sequences);
    // Cleared after Load, so that only what the matcher does is counted.
    ClearRecords();
    composeState.hookState = row.before;
    composeState.targetWindow = notepad;
    // Set after Load, since the edge has to come from the table just built.
    composeState.position = EdgeOf(row.prefix);
    ASSERT_NE(composeState.position, nullptr);
    const TrieEdge* before = composeState.position;

    for (size_t i = 0; i < row.units.size(); ++i) {
      // The foreground changes just before the last unit, so earlier units of the row are still
      // matched with the old window in front.
      if (row.otherForeground && i + 1 == row.units.size()) sim::foreground = elsewhere;
      MatchCharacter(row.units[i]);
    }

    EXPECT_EQ(composeState.hookState, row.after);
    switch (row.position) {
      case Position::Root:
        EXPECT_EQ(composeState.position, &table.root);
        break;
      case Position::Unchanged:
        EXPECT_EQ(composeState.position, before);
        break;
      case Position::Prefix:
        EXPECT_EQ(composeState.position, EdgeOf(row.expectedPrefix));
        break;
    }
    // Comparing whole vectors checks the number of beeps as well as their kind.
    EXPECT_EQ(sim::beeps, row.beep ? std::vector<UINT>{MB_ICONERROR} : std::vector<UINT>{});
    EXPECT_EQ(SentUnits(), row.sent);
    // The whole result in one call.
    EXPECT_EQ(sim::sendInputCalls.size(), row.sent.empty() ? 0u : 1u);
    EXPECT_EQ(sim::typed, row.sent);
    EXPECT_EQ(NewLines(), Hook(row.lines));
    // The target window stays recorded even when the sequence has ended.
    EXPECT_EQ(composeState.targetWindow, notepad);
  }
}

TEST_F(MatcherTest, EdgeWithoutTargetAndEmptyResultAreNoMatch) {
  // Neither occurs in a table built by InsertSequence; a damaged table must
  // still end the sequence instead of following a bad number.
  Load({{u"ab", u"x"}, {u"c", u"y"}});
  // EdgeOf returns const edges; the cast lets the test damage the table in place. Both cases then
  // run on this one table, as loading it again would undo the damage.
  TrieEdge* inner = const_cast<TrieEdge*>(EdgeOf(u"a"));
  TrieEdge* leafC = const_cast<TrieEdge*>(EdgeOf(u"c"));
  struct Case {
    const char* why;
    std::u16string units;
  };
  inner->target = -1;
  // The last result: beginning at the pool's end, it has no units.
  table.results.start[leafC->target] = static_cast<uint32_t>(table.pool.size);
  for (const Case& c : {Case{"edge without a target", u"a"}, Case{"result without units", u"c"}}) {
    SCOPED_TRACE(c.why);
    ClearRecords();
    composeState.hookState = HookState::Collecting;
    composeState.targetWindow = notepad;
    MatchCharacter(c.units[0]);
    EXPECT_EQ(composeState.hookState, Idle);
    EXPECT_EQ(composeState.position, &table.root);
    EXPECT_EQ(sim::beeps, std::vector<UINT>{MB_ICONERROR});
    EXPECT_TRUE(sim::sendInputCalls.empty());
    // Only the last line is compared, as the line for the received character comes before it.
    EXPECT_EQ(NewLines().back(), "[HOOK] No matching sequence found.");
  }
}

TEST_F(MatcherTest, PositionAtALeafOrWithoutTargetIsNoMatch) {
  Load({{u"ab", u"x"}});
  // An edge that is not part of the table, with -1 for no target.
  TrieEdge detached{-1, 0, false};
  // The cast gives both pointers one type, which the braced list needs. A leaf's target is the
  // number of a result, not of a node, so the matcher must not search for children there.
  for (const TrieEdge* position : {EdgeOf(u"ab"), static_cast<const TrieEdge*>(&detached)}) {
    ClearRecords();
    composeState.hookState = HookState::Collecting;
    composeState.targetWindow = notepad;
    composeState.position = position;
    MatchCharacter(u'a');
    EXPECT_EQ(composeState.hookState, Idle);
    // Back at the root, the state no longer points at the local edge, which is gone when the test
    // returns.
    EXPECT_EQ(composeState.position, &table.root);
    EXPECT_EQ(sim::beeps.size(), 1u);
    EXPECT_TRUE(sim::sendInputCalls.empty());
  }
}

// A result longer than one batch goes out in batches of at most 256 events,
// all in order, and no batch ends between the halves of a surrogate pair.
TEST_F(MatcherTest, LongResultsGoOutInBatchesThatKeepSurrogatePairsWhole) {
  struct Case {
    const char* why;
    std::u16string result;
    std::vector<size_t> batches;
  };
  const size_t batch = outputBatch;
  // With a batch of 256 this is 255 letters, a pair at units 255 and 256, then 10 more letters. A
  // full first batch would end on the high surrogate, so it stops at 255 and leaves 2 + 10 = 12.
  std::u16string pairAtTheEdge(batch - 1, u'a');
  pairAtTheEdge += u"\U0001F600";
  pairAtTheEdge += std::u16string(10, u'b');
  std::u16string astral;
  // 192 + 256 = 448 pairs, or 896 units: three batches of 256 and one of 128.
  for (size_t i = 0; i < batch * 3 / 4 + batch; ++i) astral += u"\U0001F600";
  const Case cases[] = {
      {"exactly one batch", std::u16string(batch, u'x'), {batch}},
      {"one unit more", std::u16string(batch + 1, u'x'), {batch, 1}},
      {"a pair across the edge moves to the next batch", pairAtTheEdge, {batch - 1, 12}},
      {"pairs only: every batch even", astral, {batch, batch, batch, astral.size() - 3 * batch}},
      {"ten thousand units", std::u16string(10000, u'\u00e9'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ReleaseTable(table);
    table = ComposeTable{};
    Load({{u"q", c.result}});
    ClearRecords();
    composeState.hookState = Collecting;
    composeState.targetWindow = notepad;
    // The position is not set here. The root is a member of table, so its address outlives the
    // reset above, and each finished match returns to it.
    MatchCharacter(u'q');
    // The hook types one batch; the window thread the rest.
    EXPECT_EQ(sim::sendInputCalls.size(), 1u);
    Pump();
    EXPECT_EQ(SentUnits(), c.result);
    EXPECT_EQ(sim::typed, c.result);
    std::vector<size_t> sizes;
    for (const std::vector<INPUT>& call : sim::sendInputCalls) {
      sizes.push_back(call.size());
      EXPECT_LE(call.size(), batch);
      uint16_t last = call.back().ki.wScan;
      EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF);
    }
    // An empty list means that the sizes are not spelled out, only checked by the rules around
    // this.
    if (!c.batches.empty()) {
      EXPECT_EQ(sizes, c.batches);
    }
    // The count rounded up: 10000 units need 40 batches, as 39 hold only 9984. A batch cut short
    // for a pair could need one more, but in these cases the last batch has room for the moved
    // unit.
    EXPECT_EQ(sizes.size(), (c.result.size() + batch - 1) / batch);
  }
}

TEST_F(MatcherTest, SendKeyEventSendsOneEventOfThe64BitLayout) {
  Load({});
  struct Case {
    uint16_t vk;
    uint16_t scan;
    uint32_t flags;
  };
  // The Unicode case has virtual key 0 and carries its UTF-16 unit in the scan code, as
  // KEYEVENTF_UNICODE requires. Half a pair is a valid event by itself.
  const Case cases[] = {{VK_CAPITAL, 0, 0}, {VK_CAPITAL, 0, KEYEVENTF_KEYUP}, {0, 0xD83D, KEYEVENTF_UNICODE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    sim::sendInputCalls.clear();
    // The stand-in records only calls that give the 40-byte INPUT size.
    EXPECT_EQ(SendKeyEvent(c.vk, c.scan, c.flags), 1u);
    ASSERT_EQ(sim::sendInputCalls.size(), 1u);
    ASSERT_EQ(sim::sendInputCalls[0].size(), 1u);
    const INPUT& input = sim::sendInputCalls[0][0];
    EXPECT_EQ(input.type, INPUT_KEYBOARD);
    EXPECT_EQ(input.ki.wVk, c.vk);
    EXPECT_EQ(input.ki.wScan, c.scan);
    EXPECT_EQ(input.ki.dwFlags, c.flags);
    EXPECT_EQ(input.ki.time, 0u);
    EXPECT_EQ(input.ki.dwExtraInfo, ownInputMark);
  }
  // The Caps Lock press and release toggled it, as start-up relies on.
  EXPECT_TRUE(sim::keyToggled[VK_CAPITAL]);
  // Only the press toggles the key; the release clears the down state and leaves the toggle on.
  EXPECT_FALSE(sim::keyDown[VK_CAPITAL]);
}

TEST_F(MatcherTest, NothingIsLoggedWithTheHookLevelOff) {
  // The log is closed first so that it can be opened again with another level.
  LogClose();
  ASSERT_TRUE(LogOpen(u"velm.log", 14));
  Load({{u"ab", u"x"}});
  TapCompose();
  TypeLetter('a');
  TypeLetter('b');
  EXPECT_EQ(sim::typed, u"x");
  // Flushed before the file is read, so that lines still waiting are in it.
  LogFlush();
  std::string log = Log();
  EXPECT_EQ(log.find("[HOOK]"), std::string::npos) << log;
  // Searching backwards from position 0 can match only at the very start. This also shows that
  // logging works at all: an empty log would pass the check above.
  EXPECT_EQ(log.rfind("[INFO] Enabling the compose key.\n", 0), 0u) << log;
}

}  // namespace
