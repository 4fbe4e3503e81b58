#!/usr/bin/env bash
# What a working day does to a compose key, as far as Wine can show it, with
# velm-wine.exe beside notepad and a second window of our own:
#  - compose, then a click into the second window, then typing: the
#    sequence ends (its no-match beep) and every key typed after the click
#    reaches the window clicked, the first one too; a compose key as the
#    first key there starts a sequence in it;
#  - another program's injected menu key (our helper's SendInput, marked as
#    other programs mark theirs) starts a sequence, and the keys typed next
#    compose; a whole sequence injected by it composes too; its Unicode
#    keys pass untouched, in the middle of a sequence too;
#  - a hook that overran its time: Wine removes no hook (see below); our
#    own probe hook shows that this still holds, and velm-wine.exe, frozen
#    past Wine's limits while keys went by, composes again once it runs,
#    without taking its hook for removed;
#  - a Caps Lock the hook never saw, then a resume from sleep in the middle
#    of a sequence: the sequence ends and Caps Lock is read again; a Shift
#    of the sequence released unseen is forgotten at the resume;
#  - another hook tool slow on every key (past Wine's wait) while the mouse
#    moves and keys are typed: no key is left down;
#  - another hook tool swallows every key for a while: VELM's hook sees
#    nothing, as if removed, and its watchdog installs it again; then it
#    composes.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/day
mkdir -p "$dir"
log=$dir/velm.log
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "ae" : "æ";
+ "o/" : "ø";
+ "AE" : "Æ";
EOF
pad=class:VelmTestPad
flush='[INFO] Received WM_ENDSESSION, flushing the logger.'
# The watchdog notices a removed hook within a few seconds.
WATCHDOG_WAIT=6
reinstall='[WARN] Keyboard hook was removed by the system. Installing it again.'

# log_lines: the log so far, flushed first; LINES holds it.
log_lines() {
    wt_helper --again send class:VELMWindow WM_ENDSESSION 0 || return
    wt_log_wait "$log" "$(wt_re "$flush")" 10 || return
    mapfile -t LINES <"$log"
}

# count_lines LINE: COUNT is how often the log holds LINE (exactly).
count_lines() {
    local line
    COUNT=0
    log_lines || return
    for line in "${LINES[@]}"; do [[ $line == "$1" ]] && COUNT=$((COUNT + 1)); done
    return 0
}

# hook_tool NAME FILE ARGS...: our hook probe (hook-probe ARGS) runs in the
# background as NAME, its events to FILE, once its hook is set.
hook_tool() {
    local name=$1 file=$2 ready
    shift 2
    wt_run -b "$name" "$WT_HELPER" "--out=$(wt_winpath "$file")" hook-probe "$@"
    ready=$WT_OUT
    for _ in $(seq 100); do grep -q hooked "$ready" && return 0; sleep 0.1; done
    return 1
}

# log_has WHAT LINE: the log holds LINE (exactly) at least once.
log_has() {
    local line
    log_lines || { wt_fail "$1" "the log was not flushed ($WT_HELPER_ERR)"; return 1; }
    for line in "${LINES[@]}"; do [[ $line == "$2" ]] && { wt_ok "$1"; return 0; }; done
    wt_fail "$1" "no line $(printf %q "$2") in $log"
}

# becomes_foreground TARGET: TARGET is Wine's foreground within 5 s,
# without anyone asking for it.
becomes_foreground() {
    for _ in $(seq 50); do
        wt_helper --timeout=1000 is-foreground "$1" && return 0
        sleep 0.1
    done
    return 1
}

# keys_up WHAT: the system holds no key down (what an application would
# take as held), Shift, Ctrl and Alt included. VK_PACKET (231) is left
# out: results go out as Unicode key-downs without key-ups, and Wine then
# keeps that virtual key down.
keys_up() {
    wt_helper keys-down
    local held
    held=$(grep -vx 231 <<<"$WT_TEXT")
    wt_eq "$1" "" "$held"
    [[ -z $held ]] && return
    # Released, so that the checks after this one see only their own faults.
    local -a codes=()
    local key
    for key in $held; do codes+=("$(printf '%X' "$key")"); done
    wt_helper inject --up "${codes[@]}"
}

# no_menu WHAT: no menu is open (a menu key that reached notepad opens its
# context menu, which eats the next keys); one that is gets closed.
no_menu() {
    wt_helper count 'class:#32768'
    wt_eq "$1" 0 "$WT_TEXT"
    [[ $WT_TEXT == 0 ]] && return
    # An Escape closes it (the menu's loop takes it from the input stream).
    wt_helper inject 1B
    wt_helper --timeout=3000 gone 'class:#32768'
    wt_focus class:Notepad
}

# fresh_notepad: notepad empty, with the focus, whatever the checks before
# left; WT_EXPECTED follows.
fresh_notepad() {
    wt_helper count 'class:#32768'
    [[ $WT_TEXT == 0 ]] || no_menu "no menu is open"
    wt_focus class:Notepad
    wt_keys ctrl+a BackSpace
    wt_notepad_wait "" 5 || wt_log "notepad could not be emptied: $(printf %q "$WT_TEXT")"
    WT_EXPECTED=$WT_TEXT
}

wt_velm_beside_notepad "$dir" || exit 1
# Notepad is made small enough that the second window fits beside it.
wt_helper resize class:Notepad 600 400
wt_helper client-origin class:Notepad && origin=$WT_TEXT

# --- a click into another window in the middle of a sequence -------------

wt_run -b pad "$WT_HELPER" pad "Second window" $((${origin% *} + 640)) $((${origin#* }))
wt_check "the second window shows" wt_helper --timeout=15000 wait "$pad" || exit 1
# A newly shown window takes Wine's foreground: notepad gets it back.
wt_check "notepad has the focus" wt_focus class:Notepad
WT_EXPECTED=""
wt_keys_add "compose a e in notepad" "æ" Menu a e

wt_press Menu
wt_helper client-origin "$pad" && origin=$WT_TEXT
xdotool mousemove $((${origin% *} + 120)) $((${origin#* } + 60)) click 1
wt_check "the click makes the second window Wine's foreground" becomes_foreground "$pad"
# Without a window manager nobody moves the X focus on a click; a window
# manager would.
wt_check "the second window has the focus" wt_focus "$pad"
wt_press h i
wt_helper edit-text "$pad"
wt_eq "every key typed after the click reaches the second window, the first one too" "hi" "$WT_TEXT"
wt_notepad_text
wt_eq "notepad got nothing of it" "$WT_EXPECTED" "$WT_TEXT"
log_has "the sequence ended when the foreground changed" \
    "[HOOK] Foreground window changed. Stopping collecting."
keys_up "no key is left down after the click"
wt_helper edit-text "$pad"
before=$WT_TEXT
wt_press Menu o slash
wt_helper edit-text "$pad"
wt_eq "the next sequence composes in the second window" "${before}ø" "$WT_TEXT"

# click_into_pad: a click into the second window, which then has Wine's
# foreground and (as a window manager would give it) the X focus.
click_into_pad() {
    wt_helper client-origin "$pad" && origin=$WT_TEXT
    xdotool mousemove $((${origin% *} + 120)) $((${origin#* } + 60)) click 1
    becomes_foreground "$pad" && wt_focus "$pad"
}

# The key after the click is the compose key: it starts a sequence there.
wt_check "notepad has the focus for the next sequence" wt_focus class:Notepad
wt_press Menu
wt_check "a click into the second window again" click_into_pad
wt_helper edit-text "$pad"
before=$WT_TEXT
wt_press Menu a e
wt_helper edit-text "$pad"
wt_eq "compose as the first key after the click starts a sequence in the second window" "${before}æ" "$WT_TEXT"
keys_up "no key is left down after the second click"
wt_send "$pad" WM_CLOSE
wt_wait pad 20

# --- another program's injected compose key ------------------------------

fresh_notepad
# The on-screen keyboard leaves the extra information 0; remappers put
# their own mark there.
wt_check "another program injects a menu key press and release (extra information 0)" wt_helper inject --mark=0 5D
no_menu "the injected menu key did not reach notepad"
wt_keys_add "that menu key starts a sequence: a e then compose" "æ" a e
fresh_notepad
wt_check "another program injects a whole sequence: menu key, o, / (its own mark)" wt_helper inject --mark=0x1F0E 5D 4F BF
wt_notepad_wait "${WT_EXPECTED}ø" 5
wt_eq "the injected sequence composes" "${WT_EXPECTED}ø" "$WT_TEXT"
WT_EXPECTED=$WT_TEXT
no_menu "nor did the second one"
wt_keys_add "typing goes on plainly after it" "ok" o k
# Text another program types as Unicode keys (VK_PACKET) passes untouched,
# also in the middle of a sequence, which goes on.
fresh_notepad
wt_press Menu a
wt_check "another program types Z as a Unicode key in the middle of a sequence" wt_helper inject-text Z
wt_notepad_wait "Z" 5
wt_eq "its Unicode key reaches notepad at once" "Z" "$WT_TEXT"
WT_EXPECTED=$WT_TEXT
wt_keys_add "and the sequence goes on: e completes a e" "æ" e
keys_up "no key is left down after the injected keys"
no_menu "no menu is open after the injected keys"

# --- a hook that overran its time ----------------------------------------

# Windows removes a low-level hook that runs past LowLevelHooksTimeout (at
# most 1 s). Wine waits for a hook about 2 s per event and then passes the
# event on, skips the hook of a thread that has not asked for a message for
# 5 s, ignores the LowLevelHooksTimeout setting (at 300 ms a key still
# waited over 2 s for a busy hook) and removes no hook: a test cannot get
# VELM's hook removed. This probe shows the last point still holds (if it
# stops holding, the watchdog can be tested with a real removal here).
fresh_notepad
probe_out=$WT_WORK/probe.txt
wt_check "a probe hook of ours, busy 3 s on F12, is set" hook_tool probe "$probe_out" 3000 8
wt_press F12 a
sleep 4
wt_press b
wt_wait probe 30
wt_rc "the probe's hook ran its time" 0
# 66: b, typed after the F12 whose hook call overran.
wt_match "Wine still calls a hook after it ran 3 s on one key (Windows would have removed it)" \
    $'(^|\n)[0-9]+ 66 0\n' "$(cat "$probe_out" 2>/dev/null)"
# That probe is another hook tool, busy on one key in front of VELM's hook.
keys_up "no key is left down after a hook tool was busy on one key"
fresh_notepad

# VELM's own hook past Wine's limits: its process is frozen while keys are
# typed (they go by its hook after about 2 s, as past a timeout), longer
# than the 5 s after which Wine skips it; once it runs again and its
# watchdog's interval has passed, composing and typing are as before.
velm_pid=$(wt_pid velm)
kill -STOP "$velm_pid"
wt_press x y
wt_notepad_wait "${WT_EXPECTED}xy" 10
wt_eq "keys typed while velm-wine.exe was frozen went by its hook" "${WT_EXPECTED}xy" "$WT_TEXT"
WT_EXPECTED=$WT_TEXT
sleep 4
kill -CONT "$velm_pid"
sleep "$WATCHDOG_WAIT"
wt_keys_add "after the freeze and the watchdog's interval, compose a e" "æ" Menu a e
wt_keys_add "and plain keys arrive once each after the freeze" "ok" o k
keys_up "no key is left down after the freeze"
no_menu "no menu is open after the freeze"
count_lines "$reinstall"
wt_eq "the watchdog does not take the frozen hook, still there, for a removed one" 0 "$COUNT"

# A Caps Lock the hook never saw (typed while velm-wine.exe is frozen, as
# on the lock screen), then a resume from sleep: the system's
# WM_POWERBROADCAST, sent by our helper, in the middle of a sequence. The
# sequence ends, Caps Lock is read again, and the next sequence has the
# case the system has. (Wine sends no EVENT_SYSTEM_FOREGROUND win events
# and has no secure desktop, so this is the one way back in under Wine.)
fresh_notepad
kill -STOP "$velm_pid"
xdotool key Caps_Lock
sleep 3
kill -CONT "$velm_pid"
sleep 1
wt_press Menu a
wt_check "the system says it resumed from sleep" wt_send class:VELMWindow 0x218 0x12
log_has "the resume is logged" \
    "[INFO] Resumed from sleep: the sequence ends, held keys are forgotten, Caps Lock is read again."
wt_keys_add "the sequence ended at the resume: e is typed as a key, in capitals" "E" e
wt_keys_add "Caps Lock was read again: compose a e gives the capital sequence" "Æ" Menu a e
wt_press Caps_Lock
wt_keys_add "Caps Lock off again, seen by the hook: compose a e" "æ" Menu a e

# Shift pressed in a sequence and released where the hook cannot see (the
# process frozen, as the secure desktop hides a release), then the resume:
# the Shift the hook held is forgotten, not handed to the next key.
fresh_notepad
xdotool keydown Menu sleep 0.03 keyup Menu sleep 0.03 keydown shift sleep 0.03 keydown a sleep 0.03 keyup a
sleep 0.3
kill -STOP "$velm_pid"
xdotool keyup shift
sleep 3
kill -CONT "$velm_pid"
sleep 1
wt_check "the system says it resumed from sleep again" wt_send class:VELMWindow 0x218 0x12
wt_keys_add "after the resume the Shift released unseen is forgotten: x is x" "x" x
keys_up "no key is left down after the resume"

# Another hook tool that is slow on every key press (3 s, past Wine's 2 s
# wait) while the user moves the mouse and types: keys pass on without the
# hooks after it, and their releases come through them. Whatever passes
# which way, no key is left down, and composing works once it is gone.
fresh_notepad
wt_check "a hook tool slow on every key press is set" hook_tool slowtool "$WT_WORK/slow.txt" 3000 9 any
xdotool mousemove 200 200 sleep 0.3 mousemove 240 260
sleep 3
wt_press k
sleep 3
wt_wait slowtool 30
wt_rc "the slow hook tool ran its time" 0
keys_up "no key is left down after another hook tool was slow"
no_menu "no menu is open after the slow hook tool"
fresh_notepad
wt_keys_add "after the slow hook tool, compose a e" "æ" Menu a e

# A hook tool that swallows every key event for a while (as one that locks
# the keyboard does), while the mouse moves: VELM's hook sees no event at
# all, not even the watchdog's own check, as when the system has removed
# it. Wine keeps the hook, but the watchdog cannot tell, so it installs the
# hook again for real (the old one removed, a new one set): the one way to
# see the reinstall under Wine. Afterwards each key is decided once, by
# the new hook.
count_lines "$reinstall"
reinstalled_before=$COUNT
wt_check "a hook tool that swallows every key is set" hook_tool locker "$WT_WORK/locker.txt" 0 8 swallow
xdotool mousemove 200 200 sleep 0.3 mousemove 240 260
wt_wait locker 30
wt_rc "the hook tool that swallows every key ran its time" 0
count_lines "$reinstall"
wt_eq "the watchdog installed the hook again once" 1 $((COUNT - reinstalled_before))
keys_up "no key is left down after the hook was installed again"
fresh_notepad
wt_keys_add "the hook installed again composes a e" "æ" Menu a e
wt_keys_add "and plain keys arrive once each, with one hook" "ok" o k

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_notepad_stop
