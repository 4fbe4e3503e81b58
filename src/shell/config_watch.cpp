/*
 * Keeps one stamp per file and compares them at each tick. The list itself is only pointed to, so
 * names it takes later are seen without watching anew. A reload calls StampConfigFilesBeforeRead,
 * reads, then calls WatchConfigFilesRead.
 */
#include "config_watch.h"

#include "../config/file_stamp.h"

namespace {

struct ConfigWatch {
  const ConfigFiles* files;  // null until watched
  FileStamp stamps[maxConfigFiles];
  FileStamp beforeRead[maxConfigFiles];
  bool changing;  // a stamp moved at the last tick
};

ConfigWatch watch;

}  // namespace

bool WatchConfigFiles(HWND window, const ConfigFiles& files) {
  watch = ConfigWatch{};
  watch.files = &files;
  for (uint32_t i = 0; i < files.count; ++i) watch.stamps[i] = StampOf(files.names[i]);
  return SetTimer(window, watchTimerId, watchPeriodMilliseconds, nullptr) != 0;
}

void StampConfigFilesBeforeRead() {
  if (watch.files == nullptr) return;
  for (uint32_t i = 0; i < watch.files->count; ++i) watch.beforeRead[i] = StampOf(watch.files->names[i]);
}

void WatchConfigFilesRead(const ConfigFiles& read) {
  if (watch.files == nullptr) return;
  for (uint32_t j = 0; j < read.count; ++j) {
    watch.stamps[j] = StampOf(read.names[j]);
    for (uint32_t i = 0; i < watch.files->count; ++i) {
      // Matched by name, since a file may sit at another index in the new list; stamps follow the
      // new list's order.
      if (WideCompare(watch.files->names[i], read.names[j]) == 0) watch.stamps[j] = watch.beforeRead[i];
    }
  }
  watch.changing = false;
}

bool ConfigChangeSettled() {
  if (watch.files == nullptr) return false;
  bool moved = false;
  for (uint32_t i = 0; i < watch.files->count; ++i) {
    FileStamp now = StampOf(watch.files->names[i]);
    if (SameStamp(now, watch.stamps[i])) continue;
    watch.stamps[i] = now;
    moved = true;
  }
  if (moved) {
    // A save seen at tick 1 returns false, an unchanged tick 2 returns true, and an unchanged tick
    // 3 false again.
    watch.changing = true;
    return false;
  }
  bool settled = watch.changing;
  watch.changing = false;
  return settled;
}
