// velm-import on Linux: files through stdio, and the X11 locale files of
// the system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "compose_import.h"
#include "system.h"

void SetSystemPaths(ImportOptions& options) {
  options.localeFile = "/usr/share/X11/locale/en_US.UTF-8/Compose";
  options.systemDir = "/usr/share/X11/locale";
  if (const char* home = std::getenv("HOME")) options.homeDir = home;
}

ReadStatus ReadRegularFile(const std::string& path, size_t limit, std::string& bytes, std::string& identity) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before fstat can
  // tell it is no regular file.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadStatus::CannotOpen;
  struct stat info {};
  ReadStatus status = ReadStatus::Read;
  if (fstat(fd, &info) != 0) {
    status = ReadStatus::ReadError;
  } else if (!S_ISREG(info.st_mode)) {
    status = ReadStatus::NotRegular;
  } else if (uint64_t(info.st_size) > limit) {
    status = ReadStatus::TooLarge;
  } else {
    identity = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    // The file may grow while it is read: no more than the limit is taken.
    char chunk[65536];
    while (true) {
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) status = ReadStatus::ReadError;
      if (got <= 0) break;
      bytes.append(chunk, size_t(got));
      if (bytes.size() > limit) {
        status = ReadStatus::TooLarge;
        break;
      }
    }
  }
  close(fd);
  return status;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

bool WriteStandardOutput(const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

void WriteStandardError(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }
