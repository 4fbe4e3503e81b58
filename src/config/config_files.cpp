#include "config_files.h"

#include "../app/memory.h"

namespace {

// A copy of the name: the file's full path, so that the editor and the
// watcher find it whatever the current directory, or the name itself.
WCHAR* FullName(const WCHAR* name) {
  DWORD size = GetFullPathNameW(name, 0, nullptr, nullptr);
  if (size != 0) {
    WCHAR* full = AllocateUnits(size);
    DWORD length = GetFullPathNameW(name, size, full, nullptr);
    if (length != 0 && length < size) return full;
    Release(full);
  }
  size_t length = WideLength(name);
  WCHAR* copy = AllocateUnits(static_cast<int64_t>(length) + 1);
  memcpy(copy, name, (length + 1) * sizeof(WCHAR));
  return copy;
}

}  // namespace

void AddConfigFile(ConfigFiles& files, const WCHAR* name) {
  if (files.count == maxConfigFiles) return;
  files.names[files.count] = FullName(name);
  ++files.count;
}

const WCHAR* LeadConfigFile(const ConfigFiles& files) { return files.count > 0 ? files.names[0] : nullptr; }

void ReleaseConfigFiles(ConfigFiles& files) {
  for (uint32_t i = 0; i < files.count; ++i) Release(files.names[i]);
  files.count = 0;
}
