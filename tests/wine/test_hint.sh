#!/usr/bin/env bash
# The hint while composing, in Wine with the shipped velmrc (a pause of
# 600 ms): a pause inside a sequence shows it, notepad keeps Wine's
# foreground, the X focus and its text, the sequence still completes, and
# the hint goes when the sequence ends or another window comes to the front.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/hint
mkdir -p "$dir"
cp "$WT_HERE/../../res/velmrc" "$dir/velmrc"
cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$VELM_BUILD_WIN_DIR/../host/x11-en_US.velmrc" \
    "$VELM_BUILD_WIN_DIR/../host/velm-additions.velmrc" "$dir/"
# The hint is user32's static control, the only top-level one shown here.
hint=class:Static

wt_check "notepad starts with the X focus and Wine's foreground" wt_notepad_start || exit 1
wt_run -b velm -C "$dir" "$(wt_winpath "$dir/velm-wine.exe")" velm.log
wt_check "velm-wine.exe starts with the shipped velmrc" wt_helper --timeout=20000 await class:VELMWindow || exit 1
wt_helper xid class:Notepad && notepad_xid=$WT_TEXT

wt_focus class:Notepad
wt_keys_add "notepad holds some text first" "abc" a b c

wt_press Menu apostrophe
wt_check "a pause after compose ' shows the hint" wt_helper --timeout=5000 wait "$hint"
wt_check "notepad keeps Wine's foreground" wt_helper is-foreground class:Notepad
wt_eq "and the X focus" "$notepad_xid" "$(xdotool getwindowfocus 2>/dev/null)"
wt_notepad_text
wt_eq "and its text" "abc" "$WT_TEXT"
wt_press e
WT_EXPECTED=abcé
wt_notepad_wait "$WT_EXPECTED"
wt_eq "the sequence completes into notepad with the hint up" "$WT_EXPECTED" "$WT_TEXT"
wt_check "the hint goes when the sequence ends" wt_helper --timeout=3000 gone "$hint"

wt_press Menu minus minus
wt_check "a pause after compose - - shows the hint again" wt_helper --timeout=5000 wait "$hint"
wt_run -b pad "$WT_HELPER" pad "Second window" 700 100
wt_check "the second window shows" wt_helper --timeout=15000 wait "title:Second window"
wt_check "the hint goes when another window comes to the front" wt_helper --timeout=3000 gone "$hint"
wt_kill pad

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with code 0 on WM_CLOSE" 0
wt_notepad_text
wt_eq "notepad's text is whole" "abcé" "$WT_TEXT"
wt_notepad_stop
