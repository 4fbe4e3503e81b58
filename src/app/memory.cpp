/*
 * Wraps one heap handle so that callers need no null check: a failed request goes to OutOfMemory,
 * which shows the box and exits with code 3.
 */
#include "memory.h"

#include "../log/log.h"
#include "exit.h"

HANDLE privateHeap;

void* Allocate(size_t bytes) {
  void* block = HeapAlloc(privateHeap, 0, bytes);
  if (block == nullptr) OutOfMemory();
  return block;
}

WCHAR* AllocateUnits(int64_t count) {
  // A negative count would become a huge size in the cast below.
  if (count < 0) OutOfMemory();
  return static_cast<WCHAR*>(Allocate(static_cast<size_t>(count) * sizeof(WCHAR)));
}

void Release(void* block) {
  if (block != nullptr) HeapFree(privateHeap, 0, block);
}

void OutOfMemory() {
  ShowErrorBox(WIDE("Out of memory, program will terminate."));
  ExitProgram(3);
}

void OnLengthError(const char* description) {
  if (LogEnabled(LogLevel::Error)) LogLine(LogLevel::Error, "Attempted to throw std::length_error: ", description);
  OutOfMemory();
}
