// Shared fixture for tests that run the program or parts of it against the
// stand-in: a fresh simulated system, fresh program globals and a private
// temporary folder as the current directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/sim.h"

// Back to the state a new process starts in.
void ResetProgramGlobals();

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The log's lines without their LF.
std::vector<std::string> LinesOf(const std::string& text);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs ProgramEntry with this argv and returns its exit code.
  long long Run(const std::vector<std::string>& argv);
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string Log() const { return ReadWholeFile(Path("velm.log")); }
  // Flushes the log and gives the lines written since the last call.
  std::vector<std::string> NewLines();

  std::string folder;
  std::string previousFolder;
  size_t seenLines = 0;
};
