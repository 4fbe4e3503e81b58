// A program run as a whole process, as a shell runs it: spawned, waited
// for, its wall time from the spawn to the reaping; and, in a run of its
// own through velm_peak_rss, the system's account of its peak resident
// memory. Standard output and standard error go to /dev/null, so that
// printing to a terminal is not what is timed.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

struct ChildRun {
  bool exited;     // it ran and ended by itself
  int exitCode;
  double seconds;  // wall time, spawn to reaped
};

// The environment of this process with `extra` ("NAME=value") added in
// front; kept by the caller for the lifetime of the runs.
struct ChildEnvironment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};

inline void MakeChildEnvironment(ChildEnvironment& environment, const std::vector<std::string>& extra) {
  environment.entries = extra;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const std::string& added : extra) {
      std::string name = added.substr(0, added.find('=') + 1);
      replaced |= text.compare(0, name.size(), name) == 0;
    }
    if (!replaced) environment.entries.push_back(text);
  }
  environment.pointers.clear();
  for (std::string& entry : environment.entries) environment.pointers.push_back(entry.data());
  environment.pointers.push_back(nullptr);
}

inline ChildRun RunChild(const std::vector<std::string>& arguments, ChildEnvironment& environment) {
  ChildRun run = {false, -1, 0};
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = 0;
  int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return run;
  int status = 0;
  rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) return run;
  clock_gettime(CLOCK_MONOTONIC, &end);
  run.seconds = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  return run;
}

// The program's peak resident memory in bytes, taken by `runner`
// (velm_peak_rss), which writes it to `scratch`; 0 when the program or the
// runner failed.
inline long PeakRssOf(const std::string& runner, const std::string& scratch, const std::vector<std::string>& arguments,
                      ChildEnvironment& environment) {
  std::vector<std::string> wrapped = {runner, scratch};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  ChildRun run = RunChild(wrapped, environment);
  if (!run.exited || run.exitCode != 0) return 0;
  FILE* file = fopen(scratch.c_str(), "r");
  if (file == nullptr) return 0;
  int exitCode = -1;
  long peak = 0;
  bool read = fscanf(file, "%d %ld", &exitCode, &peak) == 2;
  fclose(file);
  unlink(scratch.c_str());
  return read && exitCode == 0 ? peak : 0;
}
