#!/usr/bin/env bash
# What a working day does to a compose key, as far as Wine can show it, with
# velm-wine.exe beside notepad and a second window of our own:
#  - compose, then a click into the second window, then typing: the
#    sequence ends (its no-match beep) and every key typed after the click
#    reaches the window clicked, the first one too;
#  - another program's injected menu key (our helper's SendInput, marked as
#    other programs mark theirs) starts a sequence, and the keys typed next
#    compose; a whole sequence injected by it composes too;
#  - a hook that overran its time: Wine removes no hook (it skips a busy
#    hook's thread for one event after five seconds, and ignores the
#    LowLevelHooksTimeout setting); our own probe hook shows that this still
#    holds, and velm-wine.exe, frozen past that point while keys went by,
#    composes again once it runs and its watchdog's interval has passed.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/day
mkdir -p "$dir"
log=$dir/velm.log
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "ae" : "æ";
+ "o/" : "ø";
EOF
pad=class:VelmTestPad
flush='[INFO] Received WM_ENDSESSION, flushing the logger.'

# log_lines: the log so far, flushed first; LINES holds it.
log_lines() {
    wt_send class:VELMWindow WM_ENDSESSION 0 || return
    wt_log_wait "$log" "$(wt_re "$flush")" 10 || return
    mapfile -t LINES <"$log"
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
    wt_eq "$1" "" "$(grep -vx 231 <<<"$WT_TEXT")"
}

# no_menu WHAT: no menu is open (a menu key that reached notepad opens its
# context menu, which eats the next keys); one that is gets closed.
no_menu() {
    wt_helper count 'class:#32768'
    wt_eq "$1" 0 "$WT_TEXT" && return
    # Without a window manager the menu's keys go where the X focus is.
    wt_helper xid 'class:#32768' && timeout 5 xdotool windowfocus "$WT_TEXT" 2>/dev/null
    wt_keys Escape
    wt_helper --timeout=3000 gone 'class:#32768'
    wt_focus class:Notepad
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
wt_press Menu o slash
wt_helper edit-text "$pad"
wt_eq "the next sequence composes in the second window" "hiø" "$WT_TEXT"
wt_send "$pad" WM_CLOSE
wt_wait pad 20

# --- another program's injected compose key ------------------------------

wt_check "notepad has the focus again" wt_focus class:Notepad
wt_check "another program injects a menu key press and release" wt_helper inject 5D
no_menu "the injected menu key did not reach notepad"
wt_keys_add "that menu key starts a sequence: a e then compose" "æ" a e
wt_check "another program injects a whole sequence: menu key, o, /" wt_helper inject 5D 4F BF
wt_notepad_wait "${WT_EXPECTED}ø" 5
wt_eq "the injected sequence composes" "${WT_EXPECTED}ø" "$WT_TEXT"
WT_EXPECTED=$WT_TEXT
no_menu "nor did the second one"
wt_keys_add "typing goes on plainly after it" "ok" o k
keys_up "no key is left down after the injected keys"
