// velm-import's entry: the command line, in UTF-8, to RunImport.
#include "system.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  return RunImport(arguments);
}
#else
int main(int argc, char** argv) { return RunImport(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
