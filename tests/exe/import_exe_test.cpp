// Checks of the built velm-import.exe: a 64-bit console program that a
// Windows user can run from any folder, which only holds when it loads
// nothing but system libraries. The compiler's own run-time libraries
// (libstdc++, libgcc, winpthread) are linked in, never loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "pe_reader.h"

namespace {

std::string exePath;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return s;
}

class BuiltImportExe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pe::ReadImage(exePath, &image, &error)) << exePath << ": " << error; }
  pe::Image image;
  std::string error;
};

TEST_F(BuiltImportExe, IsA64BitConsoleProgram) {
  EXPECT_EQ(image.machine, 0x8664);
  EXPECT_EQ(image.magic, 0x20B) << "PE32+";
  EXPECT_EQ(image.subsystem, 3) << "the Windows console subsystem";
}

TEST_F(BuiltImportExe, ImportsFromKernel32AndMsvcrtAlone) {
  std::set<std::string> dlls;
  for (const pe::Import& import : image.imports) {
    EXPECT_TRUE(dlls.insert(Lower(import.dll)).second) << import.dll << " appears twice";
    EXPECT_FALSE(import.functions.empty()) << import.dll;
  }
  EXPECT_EQ(dlls, (std::set<std::string>{"kernel32.dll", "msvcrt.dll"}));
}

}  // namespace

// Usage: velm_import_exe_tests [gtest flags] --exe=PATH
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--exe=", 0) != 0) {
      fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
    exePath = arg.substr(6);
  }
  return RUN_ALL_TESTS();
}
