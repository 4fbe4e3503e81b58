// The clipboard of the simulated desktop (user32) and the global memory
// blocks it takes its data in (kernel32). One window has it open at a time;
// a block given to SetClipboardData is the clipboard's from then on, and a
// block the program keeps must be freed by it.
#include <map>
#include <vector>

#include "sim.h"
#include "win32_host.h"

namespace {

struct GlobalBlock {
  std::vector<unsigned char> bytes;
  int locks;
  bool clipboards;  // given to the clipboard
};

std::map<HGLOBAL, GlobalBlock> blocks;
uintptr_t nextBlock = 0x70000;
sim::Fault faults[static_cast<int>(sim::ClipboardFn::Count)];

}  // namespace

namespace sim {

Clipboard clipboard;
bool clipboardHeldElsewhere;
int64_t globalBlocksHeld;

void FailNth(ClipboardFn fn, uint64_t n) {
  Fault& f = faults[static_cast<int>(fn)];
  f.failAt = f.calls + n;
}

void FailAlways(ClipboardFn fn) { faults[static_cast<int>(fn)].always = true; }

bool Fails(ClipboardFn fn) {
  Fault& f = faults[static_cast<int>(fn)];
  ++f.calls;
  return f.always || f.calls == f.failAt;
}

void ResetClipboard() {
  for (Fault& f : faults) f = Fault{0, 0, false};
  blocks.clear();
  clipboard = Clipboard{};
  clipboardHeldElsewhere = false;
  globalBlocksHeld = 0;
}

}  // namespace sim

HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T bytes) {
  sim::calls.push_back("GlobalAlloc");
  if (sim::Fails(sim::ClipboardFn::GlobalAlloc)) return nullptr;
  nextBlock += 0x10;
  HGLOBAL handle = reinterpret_cast<HGLOBAL>(nextBlock);
  blocks[handle] = GlobalBlock{std::vector<unsigned char>(bytes), 0, false};
  ++sim::globalBlocksHeld;
  return handle;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  auto found = blocks.find(memory);
  if (found == blocks.end()) return nullptr;
  ++found->second.locks;
  return found->second.bytes.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  auto found = blocks.find(memory);
  if (found == blocks.end() || found->second.locks == 0) return FALSE;
  return --found->second.locks > 0;
}

// Null on success, the handle when it cannot be freed.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  sim::calls.push_back("GlobalFree");
  auto found = blocks.find(memory);
  if (found == blocks.end() || found->second.clipboards) return memory;
  blocks.erase(found);
  --sim::globalBlocksHeld;
  return nullptr;
}

BOOL WINAPI OpenClipboard(HWND owner) {
  sim::calls.push_back("OpenClipboard");
  if (sim::Fails(sim::ClipboardFn::OpenClipboard) || sim::clipboardHeldElsewhere || sim::clipboard.open) return FALSE;
  sim::clipboard.open = true;
  sim::clipboard.openedBy = owner;
  return TRUE;
}

// The window that opened the clipboard becomes its owner.
BOOL WINAPI EmptyClipboard() {
  sim::calls.push_back("EmptyClipboard");
  if (!sim::clipboard.open) return FALSE;
  sim::clipboard.owner = sim::clipboard.openedBy;
  sim::clipboard.hasText = false;
  sim::clipboard.text.clear();
  return TRUE;
}

// Without an owner (opened with no window) the data cannot be set.
HANDLE WINAPI SetClipboardData(UINT format, HANDLE data) {
  sim::calls.push_back("SetClipboardData");
  if (!sim::clipboard.open || sim::clipboard.owner == nullptr || sim::Fails(sim::ClipboardFn::SetClipboardData))
    return nullptr;
  auto found = blocks.find(data);
  if (found == blocks.end()) return nullptr;
  if (format == CF_UNICODETEXT) {
    const WCHAR* text = reinterpret_cast<const WCHAR*>(found->second.bytes.data());
    size_t units = found->second.bytes.size() / sizeof(WCHAR);
    size_t length = 0;
    while (length < units && text[length] != 0) ++length;
    sim::clipboard.text.assign(text, length);
    sim::clipboard.hasText = true;
  }
  found->second.clipboards = true;
  --sim::globalBlocksHeld;
  ++sim::clipboard.changes;
  return data;
}

BOOL WINAPI CloseClipboard() {
  sim::calls.push_back("CloseClipboard");
  if (!sim::clipboard.open) return FALSE;
  sim::clipboard.open = false;
  sim::clipboard.openedBy = nullptr;
  return TRUE;
}
