#include "config_outcome.h"

#include "../config/config_text.h"
#include "../config/error_report.h"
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
  WCHAR* variable = text.fromVariable ? ConfigVariableValue() : nullptr;
  ConfigParser parser = {};
  ReadConfiguration(parser, start, ConfigTextEnd(text), table, variable != nullptr ? variable : text.name);
  Release(variable);
  // The text is as large as the table again: it goes before the table is built.
  ReleaseConfigBytes(text);
  FinishConfiguration(parser);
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
  ConfigSearch search = SearchConfigText(text, &check.files, &check.message);
  if (search != ConfigSearch::Found) {
    check.outcome = search == ConfigSearch::NotUtf8 ? ConfigOutcome::NotUtf8 : ConfigOutcome::Unreadable;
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
  if (check.outcome == ConfigOutcome::Usable) return;
  UnitList text = ConfigCheckText(check, 0);
  // The error list has its question; every other outcome is one box.
  if (check.outcome == ConfigOutcome::Errors) {
    --text.size;
    ShowConfigErrors(text);
  } else {
    ShowErrorBox(text.start);
  }
  ReleaseUnitList(text);
}

UnitList ConfigCheckText(const ConfigCheck& check, uint64_t sequences) {
  UnitList text = {};
  // A reload has given the check's files to the running configuration.
  const WCHAR* file = LeadConfigFile(check.files);
  if (file == nullptr) file = LeadConfigFile(configFiles);
  if (file == nullptr) file = WIDE("velmrc");
  switch (check.outcome) {
    case ConfigOutcome::Unreadable:
    case ConfigOutcome::NotUtf8:
      AppendText(text, check.message.start);
      break;
    case ConfigOutcome::Errors:
      AppendText(text, WIDE("Errors in "));
      AppendText(text, file);
      AppendText(text, WIDE(":\r\n"));
      for (uint64_t i = 0; i < check.errors.size; ++i) AppendUnit(text, check.errors.start[i]);
      break;
    case ConfigOutcome::NoComposeKey:
      AppendText(text, WIDE("No compose key defined in the configuration file.\n\n"));
      AppendText(text, file);
      AppendText(text, WIDE("\n\nA line :5D; makes the menu key the compose key."));
      break;
    case ConfigOutcome::Usable: {
      AppendText(text, file);
      AppendText(text, WIDE(": "));
      AppendGroupedDecimal(text, sequences);
      AppendText(text, sequences == 1 ? WIDE(" sequence, no errors") : WIDE(" sequences, no errors"));
      break;
    }
  }
  AppendUnit(text, 0);
  return text;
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

// In a tree of files, a sequence of the user's file that replaced shipped
// ones leaves their results behind, stored but out of reach, so the
// results alone would count those too; a table built at once, whose
// results name no file of origin, stores only what it reaches.
uint64_t SequenceCount(const ComposeTable& table) {
  if (table.origins.size == 0) return table.results.size;
  if (table.root.isLeaf) return 1;
  // The edges still to visit; each list hangs below one inner edge.
  GrowableList<Continuations> stack = {};
  uint64_t count = 0;
  AppendElement(stack, ContinuationsOf(table, table.root));
  while (stack.size > 0) {
    Continuations edges = stack.start[--stack.size];
    for (uint64_t i = 0; i < edges.count; ++i) {
      const TrieEdge& edge = edges.first[i];
      if (edge.isLeaf) {
        ++count;
      } else if (edge.target >= 0) {
        AppendElement(stack, ContinuationsOf(table, edge));
      }
    }
  }
  ReleaseList(stack);
  return count;
}

void ReleaseConfigCheck(ConfigCheck& check) {
  ReleaseUnitList(check.message);
  ReleaseUnitList(check.errors);
  ReleaseConfigFiles(check.files);
}

void AdoptConfigFiles(ConfigCheck& check) {
  ReleaseConfigFiles(configFiles);
  configFiles = check.files;
  check.files = ConfigFiles{};
}

namespace {

// Started from a command prompt, the checker answers there; a checker
// started with a double click has no console to attach to and shows its
// boxes. A process that has a console already (Wine gives a windowed
// program its parent's) is refused the attach and writes to that one.
// False when nothing was written.
bool WriteToConsole(const ConfigCheck& check, const ComposeTable& table) {
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return false;
  HANDLE console = CreateFileW(WIDE("CONOUT$"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  // The prompt, which does not wait for a windowed program, may be on the
  // line already, so the answer begins on a line of its own.
  UnitList text = {};
  AppendText(text, WIDE("\r\n"));
  UnitList said = ConfigCheckText(check, check.outcome == ConfigOutcome::Usable ? SequenceCount(table) : 0);
  AppendText(text, said.start);
  ReleaseUnitList(said);
  AppendText(text, WIDE("\r\n"));
  DWORD written = 0;
  BOOL wrote = WriteConsoleW(console, text.start, static_cast<DWORD>(text.size), &written, nullptr);
  ReleaseUnitList(text);
  CloseHandle(console);
  return wrote != 0;
}

}  // namespace

void LoadConfiguration(ComposeTable& table) {
  ConfigCheck check;
  CheckConfiguration(table, check);
  bool answered = onlyReadConfig && WriteToConsole(check, table);
  if (check.outcome != ConfigOutcome::Usable) {
    if (!answered) ShowConfigCheck(check);
    ReleaseConfigCheck(check);
    StopWithCode(table, 2);
  }
  AdoptConfigFiles(check);
  ReleaseConfigCheck(check);
  if (onlyReadConfig) StopWithCode(table, 0);
}
