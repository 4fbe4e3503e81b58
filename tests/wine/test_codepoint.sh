#!/usr/bin/env bash
# Any character by its code point, typed into Wine's notepad with the
# shipped velmrc (compose key: the menu key; code point entry on u) and the
# shipped sets beside velm-wine.exe: the code point's digits and Enter or
# Space, Backspace and Escape, and X11's sequences that begin with u still
# typing what they always did.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/codepoint
mkdir -p "$dir"
cp "$WT_HERE/../../res/velmrc" "$dir/velmrc"
cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$VELM_BUILD_WIN_DIR/../host/x11-en_US.velmrc" \
    "$VELM_BUILD_WIN_DIR/../host/velm-additions.velmrc" "$dir/"

wt_check "notepad starts with the X focus and Wine's foreground" wt_notepad_start || exit 1
wt_run -b velm -C "$dir" "$(wt_winpath "$dir/velm-wine.exe")" velm.log
wt_check "velm-wine.exe starts with the shipped velmrc" wt_helper --timeout=20000 await class:VELMWindow || exit 1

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
    wt_eq "$what" "$text" "$WT_TEXT"
    text=$WT_TEXT
}

compose "u 2 0 1 4 Enter types an em dash" "—" u 2 0 1 4 Return
compose "u 1 f 6 0 0 Space types 😀, beyond the BMP" "😀" u 1 f 6 0 0 space
compose "X11's u a still types ă" "ă" u a
compose "u 0 e 9 Space types é" "é" u 0 e 9 space
compose "Backspace takes back a digit: u 4 1 Backspace 2 Space types B" "B" u 4 1 BackSpace 2 space
compose "Escape ends the entry: the next key is notepad's" "x" u 4 Escape x

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with code 0 on WM_CLOSE" 0
wt_check "the log has no error line" eval '! grep -q "^\[ERROR\]" "$dir/velm.log"'
wt_notepad_stop
