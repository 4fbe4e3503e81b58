#include "config_outcome.h"

#include "../config/config_text.h"
#include "../config/error_report.h"
#include "../config/include.h"
#include "../config/parser.h"
#include "../log/log.h"
#include "memory.h"
#include "entry.h"
#include "exit.h"

namespace {

[[noreturn]] void StopLoading(ComposeTable& table, ConfigText& text, uint32_t code) {
  ReleaseConfigText(text);
  StopWithCode(table, code);
}

}  // namespace

void StopWithCode(ComposeTable& table, uint32_t code) {
  ReleaseTable(table);
  ExitProgram(code);
}

void LoadConfiguration(ComposeTable& table) {
  ConfigText text = {};
  if (!LoadConfigText(text)) StopLoading(table, text, 2);

  // Included files are looked up beside the configuration file, so a
  // configuration that includes needs its name; the one "VELMRC" gave is
  // asked for again, as its buffer is gone.
  const uint8_t* start = ConfigTextStart(text);
  WCHAR* variable = nullptr;
  if (text.fromVariable && TextIncludes(start, ConfigTextEnd(text))) variable = ConfigVariableValue();
  ConfigParser parser = {};
  ParseConfiguration(parser, start, ConfigTextEnd(text), table, variable != nullptr ? variable : text.name);
  Release(variable);
  bool usable = parser.ok;
  // The error report comes first: a file with errors and no compose key
  // gets only the report.
  if (!usable) ShowConfigErrors(parser.errors);
  ReleaseConfigParser(parser);
  if (!usable) StopLoading(table, text, 2);

  if (table.composeKey == 0) {
    ShowErrorBox(WIDE("No compose key defined in the configuration file."));
    StopLoading(table, text, 2);
  }
  CompactTable(table);
  ReleaseConfigText(text);
  if (onlyReadConfig) StopWithCode(table, 0);
}
