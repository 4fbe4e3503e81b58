// The global allocation functions are the private heap's. The heap must
// exist before the test framework allocates, so this binary has its own main.
#include <gtest/gtest.h>

#include "app/memory.h"
#include "platform/host/sim.h"

// Keeps the optimiser from eliding a new/delete pair, which C++ allows.
template <class T>
T* Escape(T* p) {
  asm volatile("" : : "g"(p) : "memory");
  return p;
}

TEST(GlobalAllocation, NewAndDeleteUseThePrivateHeap) {
  uint64_t before = sim::heap.allocCalls;
  int64_t inUse = sim::heap.blocksInUse;
  int* single = Escape(new int(7));
  char* array = Escape(new char[100]);
  EXPECT_EQ(sim::heap.allocCalls, before + 2);
  EXPECT_EQ(sim::heap.blocksInUse, inUse + 2);
  delete single;
  delete[] array;
  EXPECT_EQ(sim::heap.blocksInUse, inUse);
}

TEST(GlobalAllocation, FailedNewTakesTheOutOfMemoryExit) {
  sim::boxes.reserve(4);
  sim::FailNth(sim::Fn::HeapAlloc, 1);
  long long code = sim::RunToExit([] { Escape(new int(1)); });
  EXPECT_EQ(code, 3);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
}

// Runtime libraries allocate during static initialisation, before main.
__attribute__((constructor(101))) static void CreateHeapFirst() { privateHeap = sim::PrivateHeapHandle(); }

int main(int argc, char** argv) {
  sim::Reset();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
