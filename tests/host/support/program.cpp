/*
 * Gives each test a known starting state and runs the program inside the simulated system. SetUp
 * resets the simulation, then the program's globals, and moves into a new temporary folder, so
 * relative names such as velm.log land there. TearDown closes the log and goes back before it
 * deletes the folder. Run passes arguments through the simulation and returns the exit code, while
 * NewLines reads the log in steps. The remaining functions build the texts a test expects to see.
 */
#include "program.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/config_outcome.h"
#include "app/entry.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "hook/altgr.h"
#include "hook/desktop_watch.h"
#include "hook/elevation.h"
#include "hook/held_back.h"
#include "hook/key_owners.h"
#include "hook/look.h"
#include "hook/translation.h"
#include "hook/watchdog.h"
#include "log/log.h"
#include "shell/names.h"
#include "shell/sequences.h"
#include "shell/tray.h"
#include "shell/tray_notice.h"
#include "shell/window.h"

// The heap handle becomes null here too, so a fixture that allocates from the private heap has to
// set it after this has run.
void ResetProgramGlobals() {
  memset(&logger, 0, sizeof logger);
  privateHeap = nullptr;
  onlyReadConfig = false;
  programInstance = nullptr;
  composeState = ComposeState{};
  mainWindow = nullptr;
  taskbarCreatedMessage = 0;
  trayMenu = nullptr;
  ForgetHeldKeys();
  ForgetHeldBack();
  ForgetAltGrControl();
  SetCapsLockState(false);
  lastReportedLayout = nullptr;
  shownLook = TrayLook::Plain;
  shownOutOfReach = false;
  ResetHookWatch();
  ResetElevation();
  sequencesWindow = nullptr;
  sequenceRows = SequenceRows{};
  nameStore = NameStore{};
  configFiles = ConfigFiles{};
  trayNotice[0] = 0;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final LF adds no empty line, but an empty line in the middle is kept: "a\n\nb\n" gives "a",
  // "" and "b".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ProgramTest::NewLines() {
  LogFlush();
  std::vector<std::string> all = LinesOf(Log());
  // Skips the lines handed out earlier, so the log may only grow between two calls within a test.
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seenLines), all.end());
  seenLines = all.size();
  return fresh;
}

void ProgramTest::SetUp() {
  seenLines = 0;
  sim::Reset();
  ResetProgramGlobals();
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/velm-test-XXXXXX";
  folder = mkdtemp(pattern);
  char here[4096];
  previousFolder = getcwd(here, sizeof here);
  ASSERT_EQ(chdir(folder.c_str()), 0);
}

void ProgramTest::TearDown() {
  // The handle is cleared after closing so that nothing later in the process writes through it.
  if (logger.file != nullptr) CloseHandle(logger.file);
  logger.file = nullptr;
  (void)!chdir(previousFolder.c_str());
  std::string command = "rm -rf '" + folder + "'";
  (void)!system(command.c_str());
}

long long ProgramTest::Run(const std::vector<std::string>& argv) {
  sim::SetArguments(argv);
  return sim::RunToExit([] { ProgramEntry(); });
}

std::u16string UnreadableBox(const std::vector<std::string>& tried) {
  std::string text = "Cannot read the configuration file.\n\n";
  for (const std::string& line : tried) text += line + "\n";
  text += "\nSave it as velmrc in the current folder or beside velm.exe, or name it in the environment variable VELMRC.";
  return sim::Utf16(text);
}

std::vector<std::string> NoneFound(const std::string& reason) {
  std::vector<std::string> lines;
  for (const char* name : {"velmrc", "velmrc.txt", "C:\\Program Files\\VELM\\velmrc", "C:\\Program Files\\VELM\\velmrc.txt"}) {
    lines.push_back(std::string(name) + ": " + reason);
  }
  return lines;
}

std::u16string NoComposeKeyBox(const std::string& file) {
  return sim::Utf16("No compose key defined in the configuration file.\n\n" + file +
                    "\n\nA line :5D; makes the menu key the compose key.");
}

std::u16string ProgramTest::WithFolder(const std::u16string& text) const {
  std::u16string result = text;
  // Only the first "{dir}" is replaced; 5 is its length. A text without it comes back unchanged.
  size_t at = result.find(u"{dir}");
  if (at != std::u16string::npos) result.replace(at, 5, sim::Utf16(folder));
  return result;
}
