#include "config_outcome.h"

#include "../config/config_text.h"
#include "../config/error_report.h"
#include "../config/parser.h"
#include "../log/log.h"
#include "entry.h"
#include "exit.h"

ConfigFiles configFiles;

namespace {

// The parse's verdict; the error lines move into the check.
ConfigOutcome ParseInto(ComposeTable& table, ConfigText& text, ErrorList& errors) {
  ConfigParser parser = {};
  ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table);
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
  if (check.outcome == ConfigOutcome::Usable) CompactTable(table);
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

// Every error line begins "In line ", the number and ": ".
uint64_t FirstErrorLine(const ConfigCheck& check) {
  const ErrorList& errors = check.errors;
  constexpr uint64_t prefix = 8;
  uint64_t line = 0;
  for (uint64_t i = prefix; i < errors.size && errors.start[i] >= '0' && errors.start[i] <= '9'; ++i) {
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
