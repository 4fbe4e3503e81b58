#include "reload.h"

#include "../compose/compose_state.h"
#include "../compose/matcher.h"
#include "../hook/hook.h"
#include "../hook/look.h"
#include "../hook/translation.h"
#include "../log/log.h"
#include "../shell/config_watch.h"
#include "../shell/sequences.h"
#include "../shell/tray_notice.h"
#include "../shell/window.h"
#include "config_outcome.h"
#include "memory.h"

namespace {

ComposeTable* runningTable;

bool InSequence() {
  HookState state = composeState.hookState;
  return state == HookState::AwaitingRelease || state == HookState::CollectingHeld || state == HookState::Collecting;
}

// The sequence's position points into the table that is about to go, so a
// sequence being collected ends first, with the beep of any ended sequence:
// the user learns that what they typed so far was dropped.
void EndSequence() {
  if (!InSequence()) return;
  LogLine(LogLevel::Info, "A sequence is being collected, ending it first.");
  AbortSequence();
  FollowLook();
}

// Caps Lock that becomes the compose key while it is on would leave the
// user typing in capitals with no key to end it, as at start-up; the two
// events pass the hook, which follows them.
void ResetCapsLock(uint32_t oldKey) {
  if (runningTable->composeKey != VK_CAPITAL || oldKey == VK_CAPITAL || !CapsLockState()) return;
  SendKeyEvent(VK_CAPITAL, 0, 0);
  SendKeyEvent(VK_CAPITAL, 0, KEYEVENTF_KEYUP);
}

// The running table takes the new one's contents in place, so everything
// that points at the table itself stays valid; the old contents go back to
// the heap. The compose key goes with the table; a switched-off compose
// key stays off.
void Replace(ComposeTable& fresh) {
  EndSequence();
  uint32_t oldKey = runningTable->composeKey;
  ComposeTable old = *runningTable;
  *runningTable = fresh;
  fresh = ComposeTable{};
  composeState.position = &runningTable->root;
  ReleaseTable(old);
  ResetCapsLock(oldKey);
  RefreshSequencesWindow();
}

// The tip tells of the file on disk until it is read again; only the user
// who asked gets the box or the list.
void Announce(ConfigCheck& check, ReloadCause cause) {
  WCHAR text[64];
  const WCHAR* notice = text;
  switch (check.outcome) {
    case ConfigOutcome::Errors:
      ErrorNoticeText(text, FirstErrorLine(check));
      break;
    case ConfigOutcome::NoComposeKey:
      notice = WIDE("VELM: no compose key in the configuration");
      break;
    case ConfigOutcome::NotUtf8:
      notice = WIDE("VELM: the configuration is not saved as UTF-8");
      break;
    default:
      notice = WIDE("VELM: cannot read the configuration file");
      break;
  }
  ShowTrayNotice(mainWindow, notice, false);
  if (cause == ReloadCause::Menu) ShowConfigCheck(check);
}

}  // namespace

void KeepConfigurationCurrent(ComposeTable& table) {
  runningTable = &table;
  if (!WatchConfigFiles(mainWindow, configFiles)) {
    LogLine(LogLevel::Warn, "Couldn't start watching the configuration file; Reload still reads it.");
  }
}

bool ReloadConfiguration(ReloadCause cause) {
  LogLine(LogLevel::Info, cause == ReloadCause::Menu ? "Reloading the configuration…"
                                                     : "The configuration file changed, reloading it…");
  StampConfigFilesBeforeRead();
  ComposeTable fresh;
  ConfigCheck check;
  CheckConfiguration(fresh, check);
  // A file that was read is the user's file, also with errors in it: the
  // editor opens it and the watch follows it.
  if (check.outcome != ConfigOutcome::Unreadable) {
    WatchConfigFilesRead(check.files);
    AdoptConfigFiles(check);
  }
  bool usable = check.outcome == ConfigOutcome::Usable;
  if (usable) {
    Replace(fresh);
    LogLine(LogLevel::Info, "…result: the new configuration is in use, sequences: ",
            LogUnsigned{SequenceCount(*runningTable)}, ", compose key: ", LogUnsigned{runningTable->composeKey});
    WCHAR text[64];
    LoadedNoticeText(text, SequenceCount(*runningTable));
    ShowTrayNotice(mainWindow, text, true);
  } else {
    LogLine(LogLevel::Warn, "…result: the configuration is not usable, the running one stays.");
    Announce(check, cause);
  }
  ReleaseConfigCheck(check);
  ReleaseTable(fresh);
  return usable;
}

bool ConfigurationUsable() {
  LogLine(LogLevel::Info, "Checking the configuration before the restart…");
  ComposeTable scratch;
  ConfigCheck check;
  CheckConfiguration(scratch, check);
  bool usable = check.outcome == ConfigOutcome::Usable;
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{usable ? 1u : 0u});
  if (!usable) ShowConfigCheck(check);
  ReleaseConfigCheck(check);
  ReleaseTable(scratch);
  return usable;
}

bool OnReloadTimer(HWND window, WPARAM timer) {
  if (timer == noticeTimerId) {
    EndTrayNotice(window);
    return true;
  }
  if (timer != watchTimerId) return false;
  if (ConfigChangeSettled()) ReloadConfiguration(ReloadCause::Automatic);
  return true;
}
