#!/usr/bin/env bash
# The resident program's window, tray menu and ends under Wine: the real
# popup menu opened through the icon's callback message and driven with the
# keyboard, the About dialog, unknown commands, Exit, a WM_CLOSE and a
# WM_QUIT from another program, and a restart without a log.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
about="About VELM"
notice=$(sed -n 's/^#define VELM_NOTICE "\(.*\)"$/\1/p' "$WT_HERE/../../res/velm.rc")

# start NAME DIR ARGS...: velm-wine.exe with the example configuration in
# DIR as background NAME; WINDOW is its hidden window.
start() {
    local name=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    cp "$WT_HERE/../../docs/example.velmrc" "$dir/velmrc"
    wt_run -b "$name" -C "$dir" "$velm" "$@"
    WINDOW=
    wt_check "$name: the hidden window exists" wt_helper --timeout=20000 await class:VELMWindow && WINDOW=$WT_TEXT
}

# menus: WT_TEXT = the number of popup menus shown.
menus() { wt_helper count 'class:#32768'; }

# log_tail FILE N: the last N lines of FILE into $WT_WORK/tail.txt.
log_tail() {
    local -a all
    mapfile -t all <"$1"
    printf '%s\n' "${all[@]: -$2}" >"$WT_WORK/tail.txt"
}

# 1. One instance for the menu, the About dialog and Exit.
dir=$WT_WORK/menu
start velm "$dir" velm.log
wt_helper count 'class:__winex11_standalone_tray'
wt_log "Wine's own tray windows shown while the icon exists: $WT_TEXT"

wt_check "releasing the right button on the icon opens the menu; Down six times and Return chooses About" \
    wt_tray_menu 0x205 Down Down Down Down Down Down Return
if wt_check "About opens the dialog \"$about\"" wt_box_wait "$about"; then
    for control in "302 Velmara" "303 $notice" "305 OK"; do
        wt_control_text "$about" "${control%% *}"
        wt_eq "the About dialog's control ${control%% *} reads \"${control#* }\"" "${control#* }" "$WT_TEXT"
    done
    wt_control_text "$about" 304
    wt_match "its version line names the revision it was built from" '^VELM version 88 \([0-9a-f]{40}\)$' "$WT_TEXT"
    wt_helper owner "title:$about"
    wt_eq "the About dialog has no owner window" 0 "$WT_TEXT"
    wt_post class:VELMWindow WM_COMMAND 101
    for _ in $(seq 50); do wt_helper count "title:$about"; [[ $WT_TEXT == 2 ]] && break; sleep 0.1; done
    wt_eq "About chosen again opens a second dialog" 2 "$WT_TEXT"
    wt_check "OK closes one of them" wt_box_press "$about" OK
    wt_helper count "title:$about"
    wt_eq "and the other stays open" 1 "$WT_TEXT"
    wt_send "title:$about" WM_CLOSE
    wt_check "WM_CLOSE (its close box) closes the other" wt_box_gone "$about" 10
fi

wt_check "releasing the left button opens the menu too; Escape closes it, choosing nothing" \
    wt_tray_menu 0x202 Escape

# Other mouse messages and another icon's identifier do nothing: the menu
# would be open inside SendMessage.
for pair in "42 0x201" "42 0x204" "42 0x203" "42 0x206" "42 0x200" "41 0x205" "41 0x202"; do
    wt_send class:VELMWindow "$WM_TRAY_NOTIFY" "${pair% *}" "${pair#* }"
    menus
    wt_eq "tray notification ${pair/ /, } opens no menu" 0 "$WT_TEXT"
done

wt_send class:VELMWindow WM_COMMAND 200
wt_send class:VELMWindow WM_COMMAND 0x100C8
wt_check "the menu's first item switches the compose key off" wt_tray_menu 0x205 Down Return
wt_check "and on again" wt_tray_menu 0x205 Down Return
wt_check "Exit, the menu's last item, ends the program" wt_tray_menu 0x205 Down Down Down Down Down Down Down Down Return
wt_wait velm 30
wt_rc "Exit from the menu: exit code 0" 0
wt_helper count 'class:__winex11_standalone_tray'
wt_log "Wine's own tray windows shown after Exit: $WT_TEXT"
sed '1,/^\[INFO\] Running message loop…$/d' "$dir/velm.log" >"$WT_WORK/after-start.txt"
wt_lines "the log of the menu, the dialogs, the unknown commands and Exit, in order" "$WT_WORK/after-start.txt" \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    '\[INFO\] Loading the menu…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Creating about dialog…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Creating about dialog…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Destroying the about dialog\.' '\[INFO\] Destroying the about dialog\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    '\[WARN\] Unknown sender in WM_COMMAND: 200' '\[WARN\] Unknown sender in WM_COMMAND: 200' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' '\[INFO\] Disabling the compose key\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' '\[INFO\] Enabling the compose key\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    "\\[INFO\\] 'Exit' selected in menu, destroying the window\\." \
    '\[INFO\] Received WM_DESTROY, removing tray icon and posting WM_QUIT\.' \
    '\[INFO\] Exiting process\. Exit code: 0'

# 2. A WM_CLOSE from another program ends it the same way.
dir=$WT_WORK/close
start velm "$dir" velm.log
wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "WM_CLOSE from another program: exit code 0" 0
log_tail "$dir/velm.log" 3
wt_lines "WM_CLOSE: the log ends with WM_DESTROY and the exit" "$WT_WORK/tail.txt" \
    '\[INFO\] Running message loop…' \
    '\[INFO\] Received WM_DESTROY, removing tray icon and posting WM_QUIT\.' \
    '\[INFO\] Exiting process\. Exit code: 0'

# 3. A WM_QUIT posted to the program's thread: its wParam is the exit code.
dir=$WT_WORK/quit
start velm "$dir" velm.log
wt_quit class:VELMWindow 7
wt_wait velm 30
wt_rc "WM_QUIT with 7 posted to the thread: exit code 7" 7
wt_helper count 'class:__winex11_standalone_tray'
wt_log "Wine's own tray windows shown after WM_QUIT (the icon never removed): $WT_TEXT"
log_tail "$dir/velm.log" 2
wt_lines "WM_QUIT: the window is not destroyed, the exit code is logged" "$WT_WORK/tail.txt" \
    '\[INFO\] Running message loop…' '\[INFO\] Exiting process\. Exit code: 7'

# 4. Restart without a log: no question, the old instance ends with 0 and a
# new one runs.
dir=$WT_WORK/restart-no-log
start velm "$dir"
old=$WINDOW
wt_post class:VELMWindow WM_COMMAND 102
wt_wait velm 30
wt_rc "restart without a log: the old instance exits with code 0, asking nothing" 0
new=
for _ in $(seq 100); do
    wt_helper --timeout=200 await class:VELMWindow && [[ $WT_TEXT != "$old" ]] && { new=$WT_TEXT; break; }
    sleep 0.1
done
if wt_check "restart without a log: a new instance's window exists" test -n "$new"; then
    wt_send class:VELMWindow WM_CLOSE
    for _ in $(seq 50); do wt_helper find class:VELMWindow || break; sleep 0.1; done
    wt_check "WM_CLOSE ends the new instance" eval '! wt_helper find class:VELMWindow'
fi
wt_eq "restart without a log: no file is created" "velmrc" "$(ls -A "$dir")"
