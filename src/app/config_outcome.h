// The middle of start-up: the configuration is read and parsed into the one
// sequence table of the process, and its outcome decides whether the process
// stops here (with which exit code) or goes on to become the service.
#pragma once

#include <stdint.h>

#include "../compose/table.h"

// Returns only for a usable configuration without "--only-read-config"; the
// table is then compacted and the configuration text released.
void LoadConfiguration(ComposeTable& table);

// Every planned stop after the table exists: release it, then exit.
[[noreturn]] void StopWithCode(ComposeTable& table, uint32_t code);
