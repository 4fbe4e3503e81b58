#include "config_outcome.h"

#include "../config/config_text.h"
#include "../config/error_report.h"
#include "../config/include.h"
#include "../config/parser.h"
#include "../log/log.h"
#include "memory.h"
#include "entry.h"
#include "exit.h"

ConfigFiles configFiles;

namespace {

// The parse's verdict; the error lines move into the check.
ConfigOutcome ParseInto(ComposeTable& table, ConfigText& text, ErrorList& errors) {
  // Included files are looked up beside the configuration file, so a
  // configuration that includes needs its name; the one "VELMRC" gave is
  // asked for again, as its buffer is gone.
  const uint8_t* start = ConfigTextStart(text);
  WCHAR* variable = nullptr;
  if (text.fromVariable && TextIncludes(start, ConfigTextEnd(text))) variable = ConfigVariableValue();
  ConfigParser parser = {};
  ParseConfiguration(parser, start, ConfigTextEnd(text), table, variable != nullptr ? variable : text.name);
  Release(variable);
  bool ok = parser.ok;
  if (!ok) {
    errors = parser.errors;
    parser.errors = UnitList{};
  }
  ReleaseConfigParser(parser);
  // A file with errors and no compose key is a file with errors: its
  // report comes alone.
  if (!ok) return ConfigOutcome::Errors;
  if (table.composeKey == 0) return ConfigOutcome::NoComposeKey;
  return ConfigOutcome::Usable;
}

}  // namespace

void StopWithCode(ComposeTable& table, uint32_t code) {
  ReleaseTable(table);
  ReleaseConfigFiles(configFiles);
  ExitProgram(code);
}

void CheckConfiguration(ComposeTable& table, ConfigCheck& check) {
  check = ConfigCheck{};
  ConfigText text = {};
  if (!FindConfigText(text, &check.files)) {
    check.outcome = ConfigOutcome::Unreadable;
    return;
  }
  check.outcome = ParseInto(table, text, check.errors);
  ReleaseConfigText(text);
  // The files it brings in are watched too, also when the load failed: a
  // mistake mended in an included file is taken up like one in the file.
  for (uint32_t i = 1; i < SourceCount(table); ++i) {
    AddConfigFile(check.files, reinterpret_cast<const WCHAR*>(SourceName(table, i)));
  }
  if (check.outcome == ConfigOutcome::Usable) {
    CompactTable(table);
    PackTable(table);
  }
}

void ShowConfigCheck(ConfigCheck& check) {
  switch (check.outcome) {
    case ConfigOutcome::Unreadable:
      ShowErrorBox(WIDE("Cannot read the configuration file."));
      break;
    case ConfigOutcome::Errors:
      ShowConfigErrors(check.errors);
      break;
    case ConfigOutcome::NoComposeKey:
      ShowErrorBox(WIDE("No compose key defined in the configuration file."));
      break;
    case ConfigOutcome::Usable:
      break;
  }
}

// An error line begins "In line " and the number, or, in a configuration
// that includes, "In FILE, line " and the number; the first " line " of the
// first error is where its number starts.
uint64_t FirstErrorLine(const ConfigCheck& check) {
  const ErrorList& errors = check.errors;
  static const char marker[] = " line ";
  constexpr uint64_t markerLength = sizeof marker - 1;
  uint64_t at = 0;
  while (at + markerLength <= errors.size && errors.start[at] != '\r') {
    uint64_t k = 0;
    while (k < markerLength && errors.start[at + k] == static_cast<uint16_t>(marker[k])) ++k;
    if (k == markerLength) break;
    ++at;
  }
  uint64_t line = 0;
  for (uint64_t i = at + markerLength; i < errors.size && errors.start[i] >= '0' && errors.start[i] <= '9'; ++i) {
    line = line * 10 + static_cast<uint64_t>(errors.start[i] - '0');
  }
  return line;
}

void ReleaseConfigCheck(ConfigCheck& check) {
  ReleaseUnitList(check.errors);
  ReleaseConfigFiles(check.files);
}

void AdoptConfigFiles(ConfigCheck& check) {
  ReleaseConfigFiles(configFiles);
  configFiles = check.files;
  check.files = ConfigFiles{};
}

void LoadConfiguration(ComposeTable& table) {
  ConfigCheck check;
  CheckConfiguration(table, check);
  if (check.outcome != ConfigOutcome::Usable) {
    ShowConfigCheck(check);
    ReleaseConfigCheck(check);
    StopWithCode(table, 2);
  }
  AdoptConfigFiles(check);
  ReleaseConfigCheck(check);
  if (onlyReadConfig) StopWithCode(table, 0);
}
