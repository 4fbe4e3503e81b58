#!/usr/bin/env bash
# The configuration that ships with VELM, as a user meets it: velm-wine.exe
# reads res/velmrc (compose key: the menu key), and sequences from several of
# its groups, one of them an emoji outside the BMP and some typed with Shift,
# compose into Wine's notepad.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/default
mkdir -p "$dir"
cp "$WT_HERE/../../res/velmrc" "$dir/velmrc"

wt_check "notepad starts with the X focus and Wine's foreground" wt_notepad_start || exit 1
wt_run -b velm -C "$dir" "$VELM_BUILD_WIN_DIR/velm-wine.exe" velm.log
wt_check "velm-wine.exe starts with the default configuration" \
    wt_helper --timeout=20000 await class:VELMWindow || exit 1

text=
# compose WHAT WANT KEY...: the menu key, then the keys; notepad then holds
# what it held before and WANT.
compose() {
    local what=$1 want=$2
    shift 2
    wt_focus class:Notepad
    wt_press Menu "$@"
    text+=$want
    wt_notepad_wait "$text"
    wt_eq "default configuration: $what" "$text" "$WT_TEXT"
    text=$WT_TEXT
}
compose "' e types é (acute accent)" "é" apostrophe e
compose "' Shift+E types É (a capital)" "É" apostrophe shift+e
compose "\" o types ö (Shift for the quote)" "ö" shift+apostrophe o
compose "s s types ß" "ß" s s
compose "- m types an em dash" "—" minus m
compose "- > types an arrow" "→" minus shift+period
compose ": ) types 🙂 (outside the BMP)" "🙂" shift+semicolon shift+0

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with code 0 on WM_CLOSE" 0
wt_check "the log has no error line" eval '! grep -q "^\[ERROR\]" "$dir/velm.log"'
wt_notepad_stop
