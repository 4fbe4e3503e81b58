// Runs a program and writes its exit code and peak resident memory to a
// file: `velm_peak_rss OUT PROGRAM [ARG ...]`. The kernel's figure for a
// child (ru_maxrss) includes the memory of the process it was spawned from
// as it stood at the exec, so a benchmark that has built large tables in
// memory cannot take it for its own children; this small process can, and
// its own resident memory, about 1 MB, is the figure's floor.
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT PROGRAM [ARG ...]\n", argv[0]);
    return 2;
  }
  pid_t child = 0;
  if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 2;
  int status = 0;
  rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  FILE* out = fopen(argv[1], "w");
  if (out == nullptr) return 2;
  // Linux gives ru_maxrss in KiB.
  fprintf(out, "%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss * 1024);
  return fclose(out) == 0 ? 0 : 2;
}
