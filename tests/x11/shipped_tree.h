// The shipped configuration as start-up reads it: res/velmrc with the sets
// it includes, found beside the host program, where the build puts them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/memory.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "support/program.h"

class ShippedTreeTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = sim::PrivateHeapHandle();
    sim::moduleFileName = sim::Utf16(std::string(VELM_BINARY_DIR) + "/velm");
    ASSERT_TRUE(ReadConfigFile(name.c_str(), text));
    ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table, name.c_str());
    ASSERT_TRUE(parser.ok);
  }
  void TearDown() override {
    ReleaseConfigParser(parser);
    ReleaseTable(table);
    ReleaseConfigText(text);
    ProgramTest::TearDown();
  }

  std::u16string name = sim::Utf16(std::string(VELM_SOURCE_DIR) + "/res/velmrc");
  ConfigText text{};
  ConfigParser parser{};
  ComposeTable table;
};
