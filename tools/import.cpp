// velm-import: converts an X11 Compose file into a velmrc.
//
//   velm-import [--compose-key HEX] [--locale-file PATH] [--system-dir DIR]
//               [--no-comments] COMPOSE-FILE [OUTPUT]
//
//   velm-import --help
//
// Writes the velmrc to OUTPUT (standard output without one, or with "-"),
// and reports every skipped, dropped or replaced line, every include that
// cannot be read and the counts on standard error. Exit code 0 on success
// (and for --help, which prints the usage on standard output), 1 when a
// file could not be read or written, 2 for a wrong command line. Each sequence carries the comment of its
// Compose line over, unless --no-comments leaves them out. The same on Linux
// and, as velm-import.exe, on Windows.
#include <cstdlib>
#include <cstring>

#include "compose_import.h"
#include "system.h"

namespace {

const char* const kUsage =
    "usage: velm-import [--compose-key HEX] [--locale-file PATH] [--system-dir DIR] [--no-comments] "
    "COMPOSE-FILE [OUTPUT]\n";

int Usage(const std::string& problem) {
  WriteStandardError("velm-import: " + problem + "\n" + kUsage);
  return 2;
}

// Asked for, the usage is the output: on standard output, and success.
int Help() {
  return WriteStandardOutput(std::string(kUsage) +
                             "Converts an X11 Compose file into a velmrc, written to OUTPUT or standard output.\n"
                             "Each skipped, dropped or replaced line is reported on standard error; a later\n"
                             "sequence replaces an earlier one, as on X11. An include of %L becomes an include\n"
                             "of x11-en_US.velmrc, the X11 set that comes with VELM.\n"
                             "  --compose-key HEX   the compose key's virtual-key code, 1 to FE (default 5D, the menu key)\n"
                             "  --locale-file PATH  the file %L stands for\n"
                             "  --system-dir DIR    the folder %S stands for\n"
                             "  --no-comments       leave out the comments of the Compose lines\n")
             ? 0
             : 1;
}

// A virtual-key code in hexadecimal, with or without 0x; Windows uses 1 to FE.
bool ParseKey(const char* text, uint32_t& key) {
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (*text == '\0' || std::strlen(text) > 2) return false;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 16);
  if (*end != '\0' || value < 1 || value > 0xFE) return false;
  key = uint32_t(value);
  return true;
}

}  // namespace

int RunImport(const std::vector<std::string>& arguments) {
  ImportOptions options;
  SetSystemPaths(options);
  const std::string* input = nullptr;
  const std::string* output = nullptr;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    bool takesValue = arg == "--compose-key" || arg == "--locale-file" || arg == "--system-dir";
    if (takesValue && i + 1 >= arguments.size()) return Usage("missing value after " + arg);
    if (arg == "--help") return Help();
    if (arg == "--compose-key") {
      if (!ParseKey(arguments[++i].c_str(), options.composeKey))
        return Usage("the compose key must be a virtual-key code from 1 to FE");
    } else if (arg == "--locale-file") {
      options.localeFile = arguments[++i];
    } else if (arg == "--system-dir") {
      options.systemDir = arguments[++i];
    } else if (arg == "--no-comments") {
      options.comments = false;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage("unknown option " + arg);
    } else if (!input) {
      input = &arg;
    } else if (!output) {
      output = &arg;
    } else {
      return Usage("too many arguments");
    }
  }
  if (!input) return Usage("no Compose file given");

  ImportResult result = ImportCompose(*input, options);
  WriteStandardError(result.report);
  if (!result.ok) {
    WriteStandardError("velm-import: nothing written\n");
    return 1;
  }
  if (output && *output != "-") {
    if (!WriteFileBytes(*output, result.velmrc)) {
      WriteStandardError("velm-import: cannot write " + *output + "\n");
      return 1;
    }
  } else if (!WriteStandardOutput(result.velmrc)) {
    return 1;
  }
  WriteStandardError("velm-import: " + std::to_string(result.counts.kept) + " kept, " +
                     std::to_string(result.counts.skipped) + " skipped, " + std::to_string(result.counts.dropped) +
                     " dropped, " + std::to_string(result.counts.replaced) + " replaced\n");
  return 0;
}
