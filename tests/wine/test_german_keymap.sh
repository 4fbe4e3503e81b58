#!/usr/bin/env bash
# Sequences typed on a German keyboard: the display gets the German keymap
# before notepad and velm-wine.exe start, so both take it (Wine has one
# layout for all its processes), and sequences with ß, ö, ä and Shift-ed
# punctuation, whose keys and characters differ from the US layout's, must
# compose. AltGr arrives under Wine as an OEM key rather than as left Ctrl
# with right Alt, and dead keys are the X server's: both are tested on the
# host instead.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/german
mkdir -p "$dir"
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "ßs" : "ẞ";
+ "öo" : "Œ";
+ "äa" : "Æ";
+ '"a' : "ä";
+ "z!" : "ž";
+ "#y" : "ÿ";
+ "ÄE" : "Ǣ";
EOF

wt_keymap_us_at_end
wt_check "the display takes the German keymap" setxkbmap -display "$DISPLAY" -layout de || exit 1

wt_velm_beside_notepad "$dir" || exit 1
wt_focus class:Notepad
# On the German keymap y and z trade places: typed by their keysyms, they
# come from the keys a German keyboard has them on.
WT_EXPECTED=""
wt_keys_add "plain typing follows the German keymap" "zy" z y
wt_keys_add "compose ß s types ẞ" "ẞ" Menu ssharp s
wt_keys_add "compose ö o types Œ" "Œ" Menu odiaeresis o
wt_keys_add "compose ä a types Æ" "Æ" Menu adiaeresis a
wt_keys_add "compose \" a types ä: the double quote is Shift+2 here" "ä" Menu quotedbl a
wt_keys_add "compose z ! types ž: ! is Shift+1, z where US has y" "ž" Menu z exclam
wt_keys_add "compose # y types ÿ: # has a key of its own" "ÿ" Menu numbersign y
wt_keys_add "compose Shift+ä Shift+e types Ǣ" "Ǣ" Menu shift+adiaeresis shift+e
wt_keys_add "a sequence that leads nowhere types nothing, and typing goes on" "z" Menu q z

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_notepad_stop
