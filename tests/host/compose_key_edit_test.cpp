// The compose key written into the user's file from the menu: only the
// value of the declaration that counts changes (or one is added at the
// end), every other byte stays, and a file that cannot be written safely is
// left exactly as it was. Also the submenu's check mark and the Edit item.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/config_outcome.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "config/compose_key_edit.h"
#include "shell/tray.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

// Checks the rewriting of the compose key at three depths: EditComposeKey on bytes in memory,
// WriteComposeKey on a file in the test folder, and the whole program driven by menu commands. The
// menu tests queue steps and then run the program, so a step checks live state, and what follows
// the run checks the files, boxes and shell calls it left. Faults come from sim, as a call told to
// fail or a hook that acts during an attribute query.
constexpr long long stillRunning = 0xDEAD;

class ComposeKeyEditTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The program's entry is not run here, so the heap has to exist before the editor or the
    // writer is called.
    privateHeap = HeapCreate(0, 0, 0);
  }
  // Copies the result by its length before giving the buffer back; the caller of EditComposeKey
  // owns that buffer. No running key is passed, so rows that depend on one call EditComposeKey
  // themselves.
  static std::string Edit(const std::string& text, uint32_t key) {
    EditedText edited = EditComposeKey(reinterpret_cast<const uint8_t*>(text.c_str()), text.size(), key);
    std::string result(reinterpret_cast<const char*>(edited.data), static_cast<size_t>(edited.length));
    Release(edited.data);
    return result;
  }
  KeyWriteResult WriteKey(uint32_t key) { return WriteComposeKey(sim::Utf16(Path("velmrc")).c_str(), key); }
  // The writer puts its text in this neighbour first and moves it over velmrc, so the name must be
  // free again after success and failure alike.
  bool NoNewFileLeft() const { return !FileExists(Path("velmrc.velm-new")); }
};

TEST_F(ComposeKeyEditTest, OnlyTheLastDeclarationsValueChanges) {
  struct Case {
    const char* why;
    std::string before;
    std::string after;  // with the key A3
  };
  // Only the digits are replaced, so ":  0091 ;" becomes ":  A3 ;" with its spaces kept. An added
  // declaration takes the line end the file already uses, and a last line without one is ended
  // first so that ":A3;" stands on its own line.
  const Case cases[] = {
      {"comments and blank lines", "# the key: :14;\n\n:5D; # menu key\n+ 'a' 'b' : 'x'; # :14;\n",
       "# the key: :14;\n\n:A3; # menu key\n+ 'a' 'b' : 'x'; # :14;\n"},
      {"CR LF", ":5D;\r\n+ 'a' 'b' : 'x';\r\n", ":A3;\r\n+ 'a' 'b' : 'x';\r\n"},
      {"several declarations: the last counts", ":14;\n:5d;\n+ 'a' : E6;\n:  0091 ;\n+ 'b' : 'c';\n",
       ":14;\n:5d;\n+ 'a' : E6;\n:  A3 ;\n+ 'b' : 'c';\n"},
      {"a result in hexadecimal is no declaration", ":5D;\n+ 'a' 'b' : E6;\n", ":A3;\n+ 'a' 'b' : E6;\n"},
      {"a byte-order mark and no line end at all", "\xEF\xBB\xBF:5D;", "\xEF\xBB\xBF:A3;"},
      {"no declaration: one at the end", "+ 'a' 'b' : 'x';\n", "+ 'a' 'b' : 'x';\n:A3;\n"},
      {"no declaration, no last line end", "+ 'a' 'b' : 'x';", "+ 'a' 'b' : 'x';\n:A3;\n"},
      {"no declaration, CR LF", "# x\r\n+ 'a' 'b' : 'x';\r\n", "# x\r\n+ 'a' 'b' : 'x';\r\n:A3;\r\n"},
      {"an empty file", "", ":A3;\n"},
      {"a colon in a string or a comment is none", "+ ':' : \":5D;\"; # :14;\n",
       "+ ':' : \":5D;\"; # :14;\n:A3;\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Edit(c.before, 0xA3), c.after);
  }
  // Which declaration counts when the file includes others after its own.
  struct IncludeCase {
    const char* why;
    // The key in force tells the editor whose declaration won: 0x14 running while the text says
    // ":5D;" means that an included file set it.
    uint32_t runningKey;
    std::string before;
    std::string after;
  };
  // The first two rows have the same shape, a declaration followed by an include, and differ in
  // the running key. With 0x5D the file's own value is in force and is edited in place; with 0x14
  // an edit there would be overruled by the include, so the new declaration goes after it.
  const IncludeCase includeCases[] = {
      {"the shipped sets declare no key: the file's own changes", 0x5D,
       ":5D;\ninclude \"x11-en_US.velmrc\";\n", ":A3;\ninclude \"x11-en_US.velmrc\";\n"},
      {"an included file's key counts: one at the end", 0x14, ":5D;\ninclude \"mine.velmrc\";\n",
       ":5D;\ninclude \"mine.velmrc\";\n:A3;\n"},
      {"the include comes before the file's key: that one counts", 0x5D, "include \"mine.velmrc\";\n:5D;\n",
       "include \"mine.velmrc\";\n:A3;\n"},
  };
  for (const IncludeCase& c : includeCases) {
    SCOPED_TRACE(c.why);
    EditedText edited =
        EditComposeKey(reinterpret_cast<const uint8_t*>(c.before.c_str()), c.before.size(), 0xA3, c.runningKey);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(edited.data), static_cast<size_t>(edited.length)), c.after);
    Release(edited.data);
  }
  EXPECT_EQ(Edit(":5D;\n", 0x7C), ":7C;\n");
  EXPECT_EQ(Edit(":5D;\n", 0x14), ":14;\n");
  EXPECT_EQ(sim::heap.blocksInUse, 0);
}

TEST_F(ComposeKeyEditTest, TheNewFileReplacesTheOldOneInOneStep) {
  WriteWholeFile(Path("velmrc"), "# mine\r\n:5D;\r\n+ 'a' 'b' : 'x';\r\n");
  ASSERT_EQ(WriteKey(0x91), KeyWriteResult::Written);
  EXPECT_EQ(ReadWholeFile(Path("velmrc")), "# mine\r\n:91;\r\n+ 'a' 'b' : 'x';\r\n");
  ASSERT_EQ(sim::moves.size(), 1u);
  EXPECT_EQ(sim::moves[0].from, sim::Utf16(Path("velmrc.velm-new")));
  EXPECT_EQ(sim::moves[0].to, sim::Utf16(Path("velmrc")));
  // Without the replace flag the move would fail, as velmrc exists; write-through makes the call
  // return only once the move is on the disk.
  EXPECT_EQ(sim::moves[0].flags, UINT(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_TRUE(NoNewFileLeft());
  EXPECT_EQ(sim::heap.blocksInUse, 0);
}

// Whatever goes wrong, the user's file keeps every byte and no new file is
// left beside it.
TEST_F(ComposeKeyEditTest, AFileThatCannotBeWrittenSafelyIsLeftAsItWas) {
  const std::string mine = ":5D;\n+ 'a' 'b' : 'x';\n";
  // Differs from both the old text and the edited one, so the bytes found at the end tell whose
  // write survived.
  const std::string theirs = ":14;\n+ 'q' : 'r';\n";
  struct Case {
    const char* why;
    std::function<void(const std::string& path)> arrange;
    KeyWriteResult result;
    const std::string* left;
  };
  // The second CreateFileW is the one for the new file, the first having opened velmrc to read it,
  // hence WriteFailed and not Unreadable in that row.
  const Case cases[] = {
      {"read-only", [](const std::string& p) { chmod(p.c_str(), 0444); }, KeyWriteResult::ReadOnly, &mine},
      {"gone", [](const std::string& p) { unlink(p.c_str()); }, KeyWriteResult::Unreadable, nullptr},
      {"cannot be read", [](const std::string&) { sim::FailNth(sim::Fn::ReadFile, 1); }, KeyWriteResult::Unreadable,
       &mine},
      {"no new file", [](const std::string&) { sim::FailNth(sim::Fn::CreateFileW, 2); }, KeyWriteResult::WriteFailed,
       &mine},
      {"the write fails", [](const std::string&) { sim::FailNth(sim::Fn::WriteFile, 1); },
       KeyWriteResult::WriteFailed, &mine},
      {"the replace fails", [](const std::string&) { sim::FailNth(sim::ReloadFn::MoveFileExW, 1); },
       KeyWriteResult::WriteFailed, &mine},
      {"written by someone else meanwhile",
       [&theirs](const std::string& p) {
         // The second query about velmrc is the writer's look for changes, so the other program's
         // text lands between reading and replacing. The path is captured by value because the
         // hook outlives this call.
         sim::onFileAttributes = [&theirs, p, asked = 0](const std::u16string& name) mutable {
           if (name == sim::Utf16(p) && ++asked == 2) WriteWholeFile(p, theirs);
         };
       },
       KeyWriteResult::Changed, &theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fault, a hook or a read-only file left by one row must not reach the next.
    TearDown();
    SetUp();
    WriteWholeFile(Path("velmrc"), mine);
    c.arrange(Path("velmrc"));
    EXPECT_EQ(WriteKey(0xA3), c.result);
    if (c.left != nullptr) {
      EXPECT_EQ(ReadWholeFile(Path("velmrc")), *c.left);
    }
    EXPECT_TRUE(NoNewFileLeft());
    EXPECT_EQ(sim::heap.blocksInUse, 0);
  }
}

class ComposeKeyMenuTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteWholeFile(Path("velmrc"), "# mine\n:5D;\n+ 'a' 'b' : 'x';\n");
  }
  // Steps run in order inside the running program. PostMessageW only queues a command, so its
  // effect is checked in a later step than the one that posts it.
  long long RunSteps(const std::vector<std::function<void()>>& steps) {
    for (const auto& step : steps) sim::script.push_back(step);
    return Run({"velm.exe", "velm.log"});
  }
  // mainWindow is read when the step runs, not when the list is built, as the window does not
  // exist before the run.
  static std::function<void()> Choose(UINT command) {
    return [command] { PostMessageW(mainWindow, WM_COMMAND, command, 0); };
  }
  static UINT StateOf(UINT id) {
    for (const sim::MenuItem& item : sim::menuItems) {
      if (!item.separator && item.id == id) return item.state;
    }
    return 0xFFFF;
  }
};

TEST_F(ComposeKeyMenuTest, TheRunningKeyIsCheckedWhenTheMenuOpens) {
  ASSERT_EQ(RunSteps({[] { PostMessageW(mainWindow, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP); },
                      [] {
                        for (UINT id = IDM_KEY_APPS; id <= IDM_KEY_F13; ++id) {
                          EXPECT_EQ(StateOf(id) & MF_CHECKED, id == IDM_KEY_APPS ? UINT(MF_CHECKED) : 0u) << id;
                        }
                      },
                      Choose(IDM_KEY_RCONTROL),
                      [] { PostMessageW(mainWindow, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP); },
                      [] {
                        EXPECT_EQ(StateOf(IDM_KEY_APPS) & MF_CHECKED, 0u);
                        EXPECT_EQ(StateOf(IDM_KEY_RCONTROL) & MF_CHECKED, UINT(MF_CHECKED));
                      }}),
            stillRunning);
}

// Each item writes its key into the file and the file is read again: the
// new key composes at once.
TEST_F(ComposeKeyMenuTest, ChoosingAKeyWritesItAndReloads) {
  // Index i must mean the same key in both arrays and in the command ids: i = 2 is IDM_KEY_APPS +
  // 2, VK_RCONTROL and the digits A3.
  const uint32_t keys[] = {VK_APPS, VK_RMENU, VK_RCONTROL, VK_CAPITAL, VK_SCROLL, VK_PAUSE, VK_RWIN, VK_F13};
  const char* const digits[] = {"5D", "A5", "A3", "14", "91", "13", "5C", "7C"};
  // Starts at 1 because the file already holds 5D, and choosing the running key writes nothing;
  // that case comes last.
  for (UINT i = 1; i < 8; ++i) {
    SCOPED_TRACE(digits[i]);
    TearDown();
    SetUp();
    ASSERT_EQ(RunSteps({Choose(IDM_KEY_APPS + i), [&] { EXPECT_EQ(composeState.table->composeKey, keys[i]); }}),
              stillRunning);
    EXPECT_EQ(ReadWholeFile(Path("velmrc")), std::string("# mine\n:") + digits[i] + ";\n+ 'a' 'b' : 'x';\n");
    EXPECT_TRUE(sim::boxes.empty());
  }
  TearDown();
  SetUp();
  ASSERT_EQ(RunSteps({Choose(IDM_KEY_RCONTROL), [] {
                        // Presses the new key and types the file's own sequence, so "x" appears
                        // only if the reload took effect.
                        sim::Tap(0x1D, true);
                        EXPECT_TRUE(sim::Type(u"ab"));
                      }}),
            stillRunning);
  EXPECT_EQ(sim::typed, u"x");
  // The running key again: nothing to write.
  TearDown();
  SetUp();
  ASSERT_EQ(RunSteps({Choose(IDM_KEY_APPS)}), stillRunning);
  EXPECT_TRUE(sim::moves.empty());
  // The log gives the key in decimal: 93 is 0x5D.
  EXPECT_EQ(LinesOf(Log()).end()[-2], "[INFO] Compose key chosen in the menu: 93");
}

TEST_F(ComposeKeyMenuTest, AFileThatCannotBeWrittenIsLeftWithABox) {
  const std::string before = ReadWholeFile(Path("velmrc"));
  chmod(Path("velmrc").c_str(), 0444);
  ASSERT_EQ(RunSteps({Choose(IDM_KEY_RCONTROL), [] { EXPECT_EQ(composeState.table->composeKey, 0x5Du); }}),
            stillRunning);
  EXPECT_EQ(ReadWholeFile(Path("velmrc")), before);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text,
            u"Couldn't write the configuration file. It is left as it was, and the compose key did not change.");
  EXPECT_EQ(sim::boxes[0].type, UINT(MB_ICONERROR));
  TearDown();
  SetUp();
  // The count covers the program's whole run, start-up included, so the write's last look is the
  // third query here and the second in the direct test.
  sim::onFileAttributes = [asked = 0](const std::u16string& name) mutable {
    if (name.size() > 7 && name.substr(name.size() - 7) == u"/velmrc" && ++asked == 3) {
      WriteWholeFile("velmrc", ":14;\n");
    }
  };
  ASSERT_EQ(RunSteps({Choose(IDM_KEY_RCONTROL)}), stillRunning);
  EXPECT_EQ(ReadWholeFile(Path("velmrc")), ":14;\n");
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text,
            u"The configuration file changed while the compose key was being written. It is left as it is; choose the "
            u"key again.");
}

class EditConfigTest : public ComposeKeyMenuTest {};

// The file VELM read opens in the program for text files, else notepad;
// a file that is gone is not made anew.
TEST_F(EditConfigTest, TheFileReadOpensInTheTextEditor) {
  ASSERT_EQ(RunSteps({Choose(IDM_EDIT_CONFIG)}), stillRunning);
  ASSERT_EQ(sim::shellCalls.size(), 1u);
  const sim::ShellCall& call = sim::shellCalls[0];
  EXPECT_TRUE(call.ex);
  // The name velmrc has no extension to pick a program by, so the class has to be given.
  EXPECT_EQ(call.className, u".txt");
  EXPECT_EQ(call.verb, u"open");
  EXPECT_EQ(call.file, sim::Utf16(Path("velmrc")));
  EXPECT_EQ(call.show, SW_SHOWNORMAL);
  EXPECT_TRUE(call.started);
  EXPECT_TRUE(sim::boxes.empty());
  EXPECT_FALSE(FileExists(Path("velmrc.txt")));
}

TEST_F(EditConfigTest, WithoutAProgramForTextFilesNotepadOpensIt) {
  struct Case {
    const char* why;
    std::function<void()> arrange;
    size_t calls;
    std::u16string box;
  };
  const Case cases[] = {
      {"no program for text files", [] { sim::txtAssociation = false; }, 2, u""},
      {"neither starts",
       [] {
         sim::txtAssociation = false;
         // The first attempt goes through the Ex call, so the first ShellExecuteW is notepad's.
         sim::FailNth(sim::ReloadFn::ShellExecuteW, 1);
       },
       2, u"Couldn't start an editor for the configuration file."},
      {"the file is gone", [] { unlink("velmrc"); }, 0,
       u"The configuration file is not there any more, so there is nothing to edit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    // The arranging runs as a step, after start-up has read velmrc; removed earlier, the file
    // would stop the program before the menu could be used.
    ASSERT_EQ(RunSteps({c.arrange, Choose(IDM_EDIT_CONFIG)}), stillRunning);
    ASSERT_EQ(sim::shellCalls.size(), c.calls);
    if (c.calls == 2) {
      EXPECT_NE(Log().find("[INFO] No program opened it as a text file (error 1155), trying notepad.\n"),
                std::string::npos);
      EXPECT_FALSE(sim::shellCalls[1].ex);
      EXPECT_EQ(sim::shellCalls[1].file, u"notepad.exe");
      EXPECT_EQ(sim::shellCalls[1].parameters, u"\"" + sim::Utf16(Path("velmrc")) + u"\"");
    }
    if (c.box.empty()) {
      EXPECT_TRUE(sim::boxes.empty());
    } else {
      ASSERT_EQ(sim::boxes.size(), 1u);
      EXPECT_EQ(sim::boxes[0].text, c.box);
    }
    // Matters for the row without the file: the Edit item must not have created it.
    EXPECT_FALSE(FileExists(Path("velmrc")) && c.calls == 0);
  }
}

// "VELMRC" names the file: that one opens, by its full path.
TEST_F(EditConfigTest, TheFileVelmrcNamesOpens) {
  WriteWholeFile(Path("other.cfg"), ":5D;\n");
  setenv("VELMRC", "other.cfg", 1);
  long long code = RunSteps({Choose(IDM_EDIT_CONFIG)});
  // Cleared before the assertion, which leaves the test on failure and would let the variable
  // reach later tests.
  unsetenv("VELMRC");
  ASSERT_EQ(code, stillRunning);
  ASSERT_EQ(sim::shellCalls.size(), 1u);
  EXPECT_EQ(sim::shellCalls[0].file, sim::Utf16(Path("other.cfg")));
}

}  // namespace
