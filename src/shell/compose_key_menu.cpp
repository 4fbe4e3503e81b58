/*
 * Turns a menu command into a key by its distance from IDM_KEY_APPS, which indexes one table used
 * for both the check marks and the choice. A choice goes into the configuration file first and
 * takes effect through the reload, so a failed write leaves the running key alone.
 */
#include "compose_key_menu.h"

#include "../../res/resource.h"
#include "../app/config_outcome.h"
#include "../app/exit.h"
#include "../app/reload.h"
#include "../compose/compose_state.h"
#include "../compose/table.h"
#include "../config/compose_key_edit.h"
#include "../log/log.h"
#include "tray.h"

namespace {

// In the submenu's order, from IDM_KEY_APPS on.
const uint8_t keys[] = {VK_APPS, VK_RMENU, VK_RCONTROL, VK_CAPITAL, VK_SCROLL, VK_PAUSE, VK_RWIN, VK_F13};
constexpr WORD keyCount = sizeof keys;
static_assert(IDM_KEY_F13 - IDM_KEY_APPS + 1 == keyCount, "one command per key");

// 0 while there is no table; it equals none of the keys, so no item is checked and no choice is
// taken for the running key.
uint32_t RunningKey() { return composeState.table != nullptr ? composeState.table->composeKey : 0; }

void ExplainFailure(KeyWriteResult result) {
  if (result == KeyWriteResult::Changed) {
    ShowErrorBox(WIDE("The configuration file changed while the compose key was being written. It is left as it "
                      "is; choose the key again."));
    return;
  }
  ShowErrorBox(WIDE("Couldn't write the configuration file. It is left as it was, and the compose key did not "
                    "change."));
}

}  // namespace

bool IsComposeKeyCommand(WORD command) { return command >= IDM_KEY_APPS && command < IDM_KEY_APPS + keyCount; }

void MarkComposeKey() {
  if (trayMenu == nullptr) return;
  for (WORD i = 0; i < keyCount; ++i) {
    CheckMenuItem(trayMenu, IDM_KEY_APPS + i, MF_BYCOMMAND | (keys[i] == RunningKey() ? MF_CHECKED : MF_UNCHECKED));
  }
}

void ChooseComposeKey(WORD command) {
  // The command must have passed IsComposeKeyCommand, as the index is not tested here:
  // IDM_KEY_APPS + 2 gives keys[2], VK_RCONTROL.
  uint32_t key = keys[command - IDM_KEY_APPS];
  LogLine(LogLevel::Info, "Compose key chosen in the menu: ", LogUnsigned{key});
  if (key == RunningKey()) return;
  const WCHAR* name = LeadConfigFile(configFiles);
  LogLine(LogLevel::Info, "Writing the compose key into the configuration file…");
  KeyWriteResult result = WriteComposeKey(name, key, RunningKey());
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{static_cast<uint64_t>(result)});
  if (result != KeyWriteResult::Written) {
    ExplainFailure(result);
    return;
  }
  ReloadConfiguration(ReloadCause::Menu);
}
