// The middle of start-up: the configuration is read and parsed into the one
// sequence table of the process, and its outcome decides whether the process
// stops here (with which exit code) or goes on to become the service. The
// same reading and checking serves a reload and the check before a restart.
#pragma once

#include <stdint.h>

#include "../compose/table.h"
#include "../config/config_files.h"
#include "../config/unit_list.h"

enum class ConfigOutcome : uint8_t {
  Usable = 0,        // no errors and a compose key; the table is compacted
  Unreadable = 1,    // no candidate file could be read
  Errors = 2,        // the parse reported errors
  NoComposeKey = 3,  // no errors, but no compose key (or the last one is 0)
  NotUtf8 = 4,       // the file found is in another encoding
};

// What one reading of the configuration found.
struct ConfigCheck {
  ConfigOutcome outcome;
  ErrorList errors;   // the parser's error lines; empty unless Errors
  ConfigFiles files;  // every file the reading read
  UnitList message;   // why no file could be used: NUL-terminated, for Unreadable and NotUtf8
};

// The files the running configuration was read from; the first is the one
// the user edits. Given back on the way out.
extern ConfigFiles configFiles;

// Reads, parses and checks the configuration into the empty table and
// compacts it when usable. Shows nothing; the text is released already.
void CheckConfiguration(ComposeTable& table, ConfigCheck& check);
// Tells the user what an unusable outcome means: the box, or the error
// question and list, as at start-up.
void ShowConfigCheck(ConfigCheck& check);
// What the user is told of the outcome, NUL-terminated, in a list of its
// own: the box's text, or the error list under a first line that names the
// configuration file; "FILE: 2,913 sequences, no errors" when usable.
UnitList ConfigCheckText(const ConfigCheck& check, uint64_t sequences);
// The sequences the table can type: its reachable leaves.
uint64_t SequenceCount(const ComposeTable& table);
// The first error's line, 0 when there is none.
uint64_t FirstErrorLine(const ConfigCheck& check);
void ReleaseConfigCheck(ConfigCheck& check);
// The files of a check become the ones the running configuration is read
// from; the check's list is empty afterwards.
void AdoptConfigFiles(ConfigCheck& check);

// Returns only for a usable configuration without "--only-read-config"; the
// table is then compacted and the configuration text released.
void LoadConfiguration(ComposeTable& table);

// Every planned stop after the table exists: release it, then exit.
[[noreturn]] void StopWithCode(ComposeTable& table, uint32_t code);
