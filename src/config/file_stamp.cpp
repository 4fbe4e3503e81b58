/*
 * Fills a stamp from a single attribute query by name and compares two stamps field by field.
 */
#include "file_stamp.h"

FileStamp StampOf(const WCHAR* name) {
  FileStamp stamp = {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(name, GetFileExInfoStandard, &data) == 0) return stamp;
  stamp.exists = true;
  stamp.attributes = data.dwFileAttributes;
  stamp.written = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                  data.ftLastWriteTime.dwLowDateTime;
  stamp.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  // Two failed queries compare equal, because StampOf then leaves every field zero, whatever the
  // error was.
  return a.exists == b.exists && a.attributes == b.attributes && a.written == b.written && a.size == b.size;
}
