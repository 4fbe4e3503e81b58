// velm-import: converts an X11 Compose file into a velmrc.
//
//   velm-import [--compose-key HEX] [--locale-file PATH] [--system-dir DIR]
//               [--no-comments] COMPOSE-FILE [OUTPUT]
//
// Writes the velmrc to OUTPUT (standard output without one, or with "-"),
// and reports every dropped or unreadable line and the counts on standard
// error. Exit code 0 on success, 1 when a file could not be read or written,
// 2 for a wrong command line. Each sequence carries the comment of its
// Compose line over, unless --no-comments leaves them out.
#include "compose_import.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

int Usage(const char* problem) {
  std::cerr << "velm-import: " << problem << "\n"
            << "usage: velm-import [--compose-key HEX] [--locale-file PATH] [--system-dir DIR] [--no-comments] "
               "COMPOSE-FILE [OUTPUT]\n";
  return 2;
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

int main(int argc, char** argv) {
  ImportOptions options;
  if (const char* home = std::getenv("HOME")) options.homeDir = home;
  const char* input = nullptr;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool takesValue = arg == "--compose-key" || arg == "--locale-file" || arg == "--system-dir";
    if (takesValue && i + 1 >= argc) return Usage(("missing value after " + arg).c_str());
    if (arg == "--compose-key") {
      if (!ParseKey(argv[++i], options.composeKey)) return Usage("the compose key must be a virtual-key code from 1 to FE");
    } else if (arg == "--locale-file") {
      options.localeFile = argv[++i];
    } else if (arg == "--system-dir") {
      options.systemDir = argv[++i];
    } else if (arg == "--no-comments") {
      options.comments = false;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return Usage(("unknown option " + arg).c_str());
    } else if (!input) {
      input = argv[i];
    } else if (!output) {
      output = argv[i];
    } else {
      return Usage("too many arguments");
    }
  }
  if (!input) return Usage("no Compose file given");

  ImportResult result = ImportCompose(input, options, std::cerr);
  if (!result.ok) {
    std::cerr << "velm-import: nothing written\n";
    return 1;
  }
  if (output && std::strcmp(output, "-") != 0) {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << result.velmrc;
    out.close();
    if (!out) {
      std::cerr << "velm-import: cannot write " << output << "\n";
      return 1;
    }
  } else {
    std::cout << result.velmrc;
    std::cout.flush();
    if (!std::cout) return 1;
  }
  std::cerr << "velm-import: " << result.counts.kept << " kept, " << result.counts.skipped << " skipped, "
            << result.counts.dropped << " dropped\n";
  return 0;
}
