#!/usr/bin/env bash
# Sequences typed on a French (AZERTY) keyboard: the display gets the French
# keymap before notepad and velm-wine.exe start, so both take it. Digits
# need Shift there, é, è, à, ç and ù have keys of their own, a and q, z and w
# trade places and the punctuation moves: each must reach the sequence as
# the character the key types, with the Shift the user holds.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
dir=$WT_WORK/french
mkdir -p "$dir"
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "12" : "½";
+ "e'" : "é";
+ "àa" : "ª";
+ "c," : "ç";
+ "ù%" : "‰";
+ "?!" : "‽";
+ "aq" : "ą";
EOF

trap 'setxkbmap -display "$DISPLAY" -layout us 2>/dev/null; wt__test_end' EXIT
wt_check "the display takes the French keymap" setxkbmap -display "$DISPLAY" -layout fr || exit 1

wt_check "notepad is up" wt_notepad_start || exit 1
wt_run -b velm -C "$dir" "$velm" velm.log
wt_check "velm-wine.exe's hidden window exists" wt_helper --timeout=20000 await class:VELMWindow || exit 1
wt_focus class:Notepad
wt_type "qa1"
wt_notepad_wait "qa1"
wt_eq "plain typing follows the French keymap" "qa1" "$WT_TEXT"

text="qa1"
compose() {
    local what=$1 result=$2
    shift 2
    xdotool key --delay 40 Menu "$@"
    text+=$result
    wt_notepad_wait "$text" 5
    wt_eq "$what" "$text" "$WT_TEXT"
}
compose "compose 1 2 types ½: the digits are Shift-ed keys here" "½" 1 2
compose "compose e ' types é: the apostrophe is the 4 key" "é" e apostrophe
compose "compose à a types ª: à is the 0 key, a where US has q" "ª" agrave a
compose "compose c , types ç: the comma is where US has m" "ç" c comma
compose "compose ù % types ‰: % is Shift+ù" "‰" ugrave percent
compose "compose ? ! types ‽: ? is Shift+, and ! has a key of its own" "‽" question exclam
compose "compose a q types ą" "ą" a q
xdotool key --delay 40 z
text+=z
wt_notepad_wait "$text" 5
wt_eq "and typing goes on" "$text" "$WT_TEXT"

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_notepad_stop
