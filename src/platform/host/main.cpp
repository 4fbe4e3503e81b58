// The host program: the real command line and environment, boxes and the
// error list rendered as text, so that `velm --only-read-config LOG` checks a
// configuration from a terminal or a script. There is no desktop here, so a
// start without "--only-read-config" brings the service up against the
// simulation and ends at its message loop with code 0.
#include <limits.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../app/entry.h"
#include "sim.h"

int main(int argc, char** argv) {
  // A check frees most of its blocks before it makes the next ones. Left to
  // itself the C library maps blocks from 128 KiB up afresh and unmaps them
  // when freed, so a file of some thousand lines faults in a hundred pages
  // more than it needs, at a few microseconds each. Below a megabyte the
  // heap's own pages serve again; larger blocks still go back to the system
  // when freed, which keeps a large file's peak where it was.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  sim::Reset();
  std::vector<std::string> args(argv, argv + argc);
  sim::SetArguments(args);
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) sim::moduleFileName = sim::Utf16(std::string(self, static_cast<size_t>(length)));
  sim::printBoxes = true;
  // Run from a terminal or a script, the checker answers on standard output
  // as velm.exe does in a command prompt.
  sim::parentConsole = true;
  sim::printConsole = true;
  sim::script.push_back([] {
    fputs("velm: no desktop on this system; the service stops at its message loop.\n", stderr);
  });
  sim::scriptEndCode = 0;
  ProgramEntry();
}
