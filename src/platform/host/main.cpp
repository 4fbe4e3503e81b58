// The host program: the real command line and environment, boxes and the
// error list rendered as text, so that `velm --only-read-config LOG` checks a
// configuration from a terminal or a script.
#include "../../app/entry.h"
#include "sim.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  sim::Reset();
  std::vector<std::string> args(argv, argv + argc);
  sim::SetArguments(args);
  sim::printBoxes = true;
  ProgramEntry();
}
