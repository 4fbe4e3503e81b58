// Every allocation of the program comes from one private heap and never
// returns null: a failure ends the process with the out-of-memory box.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../platform/win32.h"

extern HANDLE privateHeap;

void* Allocate(size_t bytes);
WCHAR* AllocateUnits(int64_t count);
void Release(void* block);
[[noreturn]] void OutOfMemory();
// Where a list asked to grow beyond what can be allocated ends up.
[[noreturn]] void OnLengthError(const char* description);
