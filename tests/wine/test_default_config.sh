#!/usr/bin/env bash
# The configuration that ships with VELM, as a user meets it: the package's
# velmrc (compose key: the menu key) in the user's folder, and velm-wine.exe
# in a program folder with the shipped sets beside it, as the installer puts
# them. Sequences X11 users know, and an emoji by its name, compose into
# Wine's notepad. Then the user's own velmrc includes the shipped sets,
# replaces one of their sequences and adds one of its own.
source "$(dirname "$0")/lib.sh"

version=0.88
zip=${VELM_ZIP:-$VELM_BUILD_WIN_DIR/../velm-$version-win64.zip}
[[ -f $zip ]] || { wt_fail "the package" "no $zip: scripts/package builds it"; exit 1; }
unzip -q "$zip" -d "$WT_WORK/zip"
shipped=$WT_WORK/zip/velm-$version
dir=$WT_WORK/default
program=$dir/program
mkdir -p "$program"
cp "$shipped/velmrc" "$dir/velmrc"
cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$shipped/x11-en_US.velmrc" "$shipped/velm-additions.velmrc" "$program/"

wt_check "notepad starts with the X focus and Wine's foreground" wt_notepad_start || exit 1

# start WHAT: velm-wine.exe from the program folder, in the user's folder.
start() {
    wt_run -b velm -C "$dir" "$(wt_winpath "$program/velm-wine.exe")" velm.log
    wt_check "velm-wine.exe starts with $1" wt_helper --timeout=20000 await class:VELMWindow || exit 1
}
# stop: WM_CLOSE, as the installer ends it.
stop() {
    wt_send class:VELMWindow WM_CLOSE
    wt_wait velm 30
    wt_rc "velm-wine.exe ends with code 0 on WM_CLOSE" 0
}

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

start "the shipped velmrc"
compose "e ' types é, as on X11" "é" e apostrophe
compose "' e types é" "é" apostrophe e
compose "- - - types an em dash" "—" minus minus minus
compose "< = types ≤" "≤" shift+comma equal
compose ", s types ş, as on X11" "ş" comma s
compose "i . types the dotless ı" "ı" i period
compose "e e types X11's ə" "ə" e e
compose ":thumbs_up: types 👍 (an emoji by name, outside the BMP)" "👍" \
    shift+semicolon t h u m b s shift+minus u p shift+semicolon
stop
# The log is complete once VELM has ended.
wt_check "it read the shipped sets beside the program" \
    grep -qx "\[INFO\] Trying to load: $(wt_re "$(wt_winpath "$program/x11-en_US.velmrc")")" "$dir/velm.log"
wt_check "the log has no error line" eval '! grep -q "^\[ERROR\]" "$dir/velm.log"'

# The user's own file: the shipped sets, then e e for ë in place of X11's ə
# and q z of its own.
{
    printf ':5D;\r\ninclude "x11-en_US.velmrc";\r\ninclude "velm-additions.velmrc";\r\n'
    printf '+ "ee" : "ë";\r\n+ "qz" : "‽";\r\n'
} >"$dir/velmrc"
start "the user's velmrc on top of the shipped sets"
compose "the user's e e types ë in place of X11's ə" "ë" e e
compose "the user's own q z types ‽" "‽" q z
compose "X11's ' e still types é" "é" apostrophe e
stop
wt_check "the log names the sequence the user's replaced" \
    grep -q "^\[INFO\] In velmrc, line 4: the sequence replaces the one of .*x11-en_US\.velmrc, line [0-9]*\.\$" \
    "$dir/velm.log"
wt_check "and has no error line" eval '! grep -q "^\[ERROR\]" "$dir/velm.log"'
wt_notepad_stop
