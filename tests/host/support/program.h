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

// The box when no configuration file can be used: one "NAME: reason" line
// for each file tried, in order.
std::u16string UnreadableBox(const std::vector<std::string>& tried);
// Those lines when no candidate exists, with the program in its usual
// folder and "VELMRC" not set.
std::vector<std::string> NoneFound(const std::string& reason = "not found");
// The box when the file has no compose key, with the file's full path.
std::u16string NoComposeKeyBox(const std::string& file);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs ProgramEntry with this argv and returns its exit code.
  long long Run(const std::vector<std::string>& argv);
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string Log() const { return ReadWholeFile(Path("velm.log")); }
  // The text with "{dir}" standing for this run's folder, which a table of
  // cases made before the run cannot know.
  std::u16string WithFolder(const std::u16string& text) const;
  // Flushes the log and gives the lines written since the last call.
  std::vector<std::string> NewLines();

  std::string folder;
  std::string previousFolder;
  size_t seenLines = 0;
};
