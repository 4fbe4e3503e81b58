// Notices when a file of the running configuration changes on disk. A
// window timer asks each file's stamp twice a second; a change is acted on
// once the stamps have stayed the same for one whole period, so an editor's
// save in several writes (or by writing a new file and renaming it) is one
// change. Nothing is read here and nothing happens on another thread.
#pragma once

#include <stdint.h>

#include "../config/config_files.h"
#include "../platform/win32.h"

// The hidden window's timer for the watch.
constexpr UINT_PTR watchTimerId = 1;
constexpr UINT watchPeriodMilliseconds = 500;

// Watches the files of this list (which lives on), taking their stamps now,
// and starts the timer. False when the timer could not be started.
bool WatchConfigFiles(HWND window, const ConfigFiles& files);
// Before the files are read again: their stamps now, so that a change
// made while they are read is noticed afterwards.
void StampConfigFilesBeforeRead();
// After they were read, before the list takes the names read: those names
// are watched from here on, each with the stamp it had before the read
// (a file new to the list with its stamp now).
void WatchConfigFilesRead(const ConfigFiles& read);
// For each tick of the watch timer: true when a change has settled and the
// configuration is to be read again.
bool ConfigChangeSettled();
