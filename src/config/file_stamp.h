// What a file looks like from outside without reading it: whether it is
// there, its attributes, its last write time and its size. Two stamps that
// differ mean the file was written, replaced or removed in between.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

struct FileStamp {
  bool exists;  // false also when the file could not be asked
  uint32_t attributes;
  uint64_t written;  // last write time, 100 ns steps
  uint64_t size;
};

FileStamp StampOf(const WCHAR* name);
bool SameStamp(const FileStamp& a, const FileStamp& b);
