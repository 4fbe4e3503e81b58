// velm-import on Linux: files through stdio, and the X11 locale files of
// the system.
#include <cstdio>
#include <cstdlib>

#include "compose_import.h"
#include "system.h"

void SetSystemPaths(ImportOptions& options) {
  options.localeFile = "/usr/share/X11/locale/en_US.UTF-8/Compose";
  options.systemDir = "/usr/share/X11/locale";
  if (const char* home = std::getenv("HOME")) options.homeDir = home;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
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
