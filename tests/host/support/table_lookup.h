// Reading a table back as the matcher walks it, and the small published
// table that window and tray tests run against.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compose/table.h"

// The result the table holds for a typed sequence, or "<none>" when the
// sequence is not stored.
std::u16string Lookup(const ComposeTable& table, const std::u16string& sequence);

// Fills the table with the menu key and the one sequence "ab" -> "x",
// compacts it and publishes it with the compose key enabled.
void PublishSmallTable(ComposeTable& table);

// Fills an empty table with the menu key and these sequences and results
// (none a prefix of another), declared on lines 1, 2, ..., compacts it and
// publishes it with the compose key enabled.
void PublishTable(ComposeTable& table, const std::vector<std::pair<std::u16string, std::u16string>>& sequences);
