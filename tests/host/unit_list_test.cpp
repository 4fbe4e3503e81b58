// Unit lists and their pool: growth, the text helpers, reuse of buffers and
// the limits past which a list cannot grow.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "app/memory.h"
#include "log/log.h"
#include "config/unit_list.h"
#include "support/program.h"

namespace {

class UnitListTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
  }
};

std::u16string TextOf(const UnitList& list) { return std::u16string(list.start, list.start + list.size); }

void ExpectOutOfMemoryExit(long long code) {
  EXPECT_EQ(code, 3);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
  EXPECT_EQ(sim::boxes[0].caption, u"VELM");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
}

TEST_F(UnitListTest, CapacityDoublesFromOneAndKeepsTheUnits) {
  UnitList list{};
  std::vector<uint64_t> capacities;
  std::u16string expected;
  for (int i = 0; i < 9; ++i) {
    WCHAR unit = static_cast<WCHAR>(u'a' + i);
    AppendUnit(list, unit);
    expected += unit;
    capacities.push_back(list.capacity);
    ASSERT_EQ(TextOf(list), expected);
  }
  EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  // Growing releases the old buffer: only the current one is left.
  EXPECT_EQ(sim::heap.blocksInUse, 1);
  EXPECT_EQ(sim::heap.allocCalls, 5u);
  ReleaseUnitList(list);
  EXPECT_EQ(sim::heap.blocksInUse, 0);
  EXPECT_EQ(list.start, nullptr);
  EXPECT_EQ(list.size, 0u);
  EXPECT_EQ(list.capacity, 0u);
}

TEST_F(UnitListTest, AppendTextLeavesOutTheTerminatorAndKeepsAnyUnit) {
  UnitList list{};
  AppendText(list, u"In line ");
  AppendText(list, u"");
  AppendText(list, u"\xD83D\xDE00\xFFFF\r\n");
  EXPECT_EQ(TextOf(list), std::u16string(u"In line \xD83D\xDE00\xFFFF\r\n"));
  ReleaseUnitList(list);
}

TEST_F(UnitListTest, AppendDecimalWritesPlainDigits) {
  struct Case {
    uint64_t value;
    const char16_t* digits;
  };
  const Case cases[] = {
      {0, u"0"},
      {7, u"7"},
      {10, u"10"},  // a zero digit inside the number is kept
      {55296, u"55296"},
      {4294967295u, u"4294967295"},
      {UINT64_MAX, u"18446744073709551615"},  // all twenty digits
  };
  for (const Case& c : cases) {
    UnitList list{};
    AppendUnit(list, u'[');
    AppendDecimal(list, c.value);
    std::u16string expected = u"[";
    expected.append(c.digits);
    EXPECT_EQ(TextOf(list), expected) << c.value;
    ReleaseUnitList(list);
  }
}

TEST_F(UnitListTest, AppendGroupedDecimalPutsACommaBetweenGroupsOfThree) {
  struct Case {
    uint64_t value;
    const char16_t* digits;
  };
  const Case cases[] = {
      {0, u"0"},
      {999, u"999"},
      {1000, u"1,000"},
      {2913, u"2,913"},
      {1234567, u"1,234,567"},
      {UINT64_MAX, u"18,446,744,073,709,551,615"},  // the longest: 26 units
  };
  for (const Case& c : cases) {
    UnitList list{};
    AppendGroupedDecimal(list, c.value);
    EXPECT_EQ(TextOf(list), std::u16string(c.digits)) << c.value;
    ReleaseUnitList(list);
  }
}

TEST_F(UnitListTest, AFailedAllocationTakesTheOutOfMemoryExit) {
  static UnitList list{};
  list = UnitList{};
  AppendUnit(list, u'a');
  sim::FailNth(sim::Fn::HeapAlloc, 1);
  ExpectOutOfMemoryExit(sim::RunToExit([] { AppendUnit(list, u'b'); }));
}

// A full list whose doubled capacity cannot be asked for must not wrap to
// a small size and write past its buffer: the process ends before any
// allocation is tried. No buffer is needed, since none is touched.
TEST_F(UnitListTest, AListThatCannotGrowEndsTheProcessWithoutAllocating) {
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) / 2;
  const uint64_t sizes[] = {
      limit / 2 + 1,          // doubling passes the most units that fit in a block
      limit,                  // at the limit itself
      UINT64_MAX / 2 + 1,     // doubling would wrap around to 0
      UINT64_MAX,             // adding one would wrap around to 0
  };
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    sim::Reset();
    privateHeap = sim::PrivateHeapHandle();
    static UnitList list{};
    list = UnitList{nullptr, size, size};
    ExpectOutOfMemoryExit(sim::RunToExit([] { AppendUnit(list, u'x'); }));
    EXPECT_EQ(sim::heap.allocCalls, 0u);
  }
}

TEST_F(UnitListTest, PoolHandsBackTheMostRecentlyReturnedListEmptiedWithItsBuffer) {
  UnitListPool pool{};
  UnitList first = TakeUnitList(pool);
  EXPECT_EQ(first.start, nullptr);  // a new list costs nothing until used
  EXPECT_EQ(sim::heap.allocCalls, 0u);
  UnitList second = TakeUnitList(pool);
  AppendText(first, u"abc");
  AppendText(second, u"xy");
  WCHAR* firstBuffer = first.start;
  WCHAR* secondBuffer = second.start;

  ReturnUnitList(pool, second);
  ReturnUnitList(pool, first);
  EXPECT_EQ(first.start, nullptr);  // the caller no longer holds it
  EXPECT_EQ(second.start, nullptr);

  UnitList again = TakeUnitList(pool);
  EXPECT_EQ(again.start, firstBuffer);
  EXPECT_EQ(again.size, 0u);
  EXPECT_EQ(again.capacity, 4u);
  UnitList againSecond = TakeUnitList(pool);
  EXPECT_EQ(againSecond.start, secondBuffer);
  EXPECT_EQ(againSecond.size, 0u);
  EXPECT_EQ(againSecond.capacity, 2u);
  UnitList fresh = TakeUnitList(pool);
  EXPECT_EQ(fresh.start, nullptr);

  ReturnUnitList(pool, againSecond);
  ReturnUnitList(pool, again);
  ReturnUnitList(pool, fresh);
  EXPECT_EQ(pool.count, 3u);
  ReleaseUnitListPool(pool);
  EXPECT_EQ(sim::heap.blocksInUse, 0);
  EXPECT_EQ(pool.lists, nullptr);
  EXPECT_EQ(pool.count, 0u);
}

// A declaration takes the sequence list, then the result list, and returns
// them the other way round: from the second declaration on each role gets
// its own list back, so only a longer item than any before allocates.
TEST_F(UnitListTest, TheDeclarationPatternReusesEachListInItsRole) {
  UnitListPool pool{};
  WCHAR* sequenceBuffer = nullptr;
  WCHAR* resultBuffer = nullptr;
  const std::u16string sequences[] = {u"abcd", u"ab", u"x", u"wxyz"};
  const std::u16string results[] = {u"12", u"1", u"21", u"9"};
  uint64_t allocationsAfterFirst = 0;
  for (int i = 0; i < 4; ++i) {
    UnitList sequence = TakeUnitList(pool);
    AppendText(sequence, sequences[i].c_str());
    UnitList result = TakeUnitList(pool);
    AppendText(result, results[i].c_str());
    if (i == 0) {
      sequenceBuffer = sequence.start;
      resultBuffer = result.start;
    } else {
      EXPECT_EQ(sequence.start, sequenceBuffer) << i;
      EXPECT_EQ(result.start, resultBuffer) << i;
    }
    ReturnUnitList(pool, result);
    ReturnUnitList(pool, sequence);
    if (i == 0) allocationsAfterFirst = sim::heap.allocCalls;
  }
  EXPECT_EQ(sim::heap.allocCalls, allocationsAfterFirst);
  ReleaseUnitListPool(pool);
  EXPECT_EQ(sim::heap.blocksInUse, 0);
}

TEST_F(UnitListTest, APoolThatCannotGrowEndsTheProcessWithoutAllocating) {
  const uint64_t counts[] = {static_cast<uint64_t>(INT64_MAX) / sizeof(UnitList), UINT64_MAX};
  for (uint64_t count : counts) {
    SCOPED_TRACE(count);
    sim::Reset();
    privateHeap = sim::PrivateHeapHandle();
    static UnitListPool pool{};
    static UnitList list{};
    pool = UnitListPool{nullptr, count, count};
    list = UnitList{};
    ExpectOutOfMemoryExit(sim::RunToExit([] { ReturnUnitList(pool, list); }));
    EXPECT_EQ(sim::heap.allocCalls, 0u);
  }
}

// The log names the list that was asked to grow too far, before the box
// that ends the process.
TEST_F(UnitListTest, LengthErrorNamesTheListBeforeTheOutOfMemoryBox) {
  struct Row {
    const char* description;
    void (*grow)();
  };
  static UnitList list{};
  static UnitListPool pool{};
  const Row rows[] = {
      {"UnitList too long",
       [] {
         list = UnitList{nullptr, UINT64_MAX, UINT64_MAX};
         AppendUnit(list, u'x');
       }},
      {"UnitListPool too long",
       [] {
         pool = UnitListPool{nullptr, UINT64_MAX, UINT64_MAX};
         list = UnitList{};
         ReturnUnitList(pool, list);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    TearDown();
    SetUp();
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
    ExpectOutOfMemoryExit(sim::RunToExit(row.grow));
    EXPECT_EQ(LinesOf(Log()), (std::vector<std::string>{
                                  std::string("[ERROR] Attempted to throw std::length_error: ") + row.description,
                                  "[ERROR] Message box: Out of memory, program will terminate.",
                                  "[INFO] Exiting process. Exit code: 3"}));
    EXPECT_EQ(sim::heap.allocCalls, 0u);
  }
}

}  // namespace
