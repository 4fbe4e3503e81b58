// The files a load of the configuration read, by their full paths: the
// first is the file the user edits, the others are the files it brings in.
// Reloading watches all of them.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

constexpr uint32_t maxConfigFiles = 16;

struct ConfigFiles {
  WCHAR* names[maxConfigFiles];  // each its own block
  uint32_t count;
};

// Adds the file's full path (the name as given when there is none to be
// had). Past the maximum a file is not added: it is read, just not watched.
void AddConfigFile(ConfigFiles& files, const WCHAR* name);
// The first file, or null while there is none.
const WCHAR* LeadConfigFile(const ConfigFiles& files);
// Gives every name back; the list is empty afterwards.
void ReleaseConfigFiles(ConfigFiles& files);
