// The names file over arbitrary bytes: whatever the file holds, taking it
// reads nothing outside it, and a file that is taken answers every look-up
// (a character of the BMP, one beyond it, a range's, an emoji sequence, a
// text of several characters) within the file, with names of at most the
// length the format allows. A file that is refused leaves the store empty
// and gives its memory back.
//
// Input: the file after its magic, which the target puts first so that the
// header's fields and the blocks behind them are what the fuzzer varies.
// The last two bytes, as a unit, are one more character looked up.
#include <string.h>

#include <string>

#include "app/memory.h"
#include "fuzz_support.h"
#include "platform/host/sim.h"
#include "shell/names.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartInput();
  auto run = [&] {
    int64_t blocks = sim::heap.blocksInUse;
    ConfigText file = {};
    file.length = 8 + size;
    file.data = static_cast<uint8_t*>(Allocate(static_cast<size_t>(file.length) + 1));
    memcpy(file.data, "VELMNAM1", 8);
    if (size > 0) memcpy(file.data + 8, data, size);
    file.data[file.length] = 0;
    NameStore store = {};
    if (!TakeNames(store, file)) {
      FUZZ_CHECK(store.file.data == nullptr && file.data == nullptr, "a refused file is given back");
      FUZZ_CHECK(sim::heap.blocksInUse == blocks, "a refused file leaves no block behind");
      return;
    }
    uint16_t last = size >= 2 ? static_cast<uint16_t>(data[size - 2] | data[size - 1] << 8) : 0;
    const std::u16string texts[] = {u"\u20ac", u"\U0001F44D", u"\u4e2d", u"\U0001F44D\U0001F3FD", u"ab\uac00",
                                    std::u16string(1, static_cast<char16_t>(last)), u"\xd800"};
    for (const std::u16string& text : texts) {
      UnitPool name = {};
      AppendTextName(store, name, reinterpret_cast<const uint16_t*>(text.data()), text.size());
      // At most 16 names of 255 bytes, each byte a unit or, four of them, two.
      FUZZ_CHECK(name.size <= 16 * (255 + 3) + 2 + 1 + text.size() * 256, fuzz::Hex(text));
      ReleaseList(name);
    }
    ReleaseNames(store);
    FUZZ_CHECK(sim::heap.blocksInUse == blocks, "the names are given back");
  };
  fuzz::RunWithoutExit(run);
  return 0;
}
