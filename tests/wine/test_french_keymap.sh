#!/usr/bin/env bash
# Sequences typed on a French (AZERTY) keyboard: the display gets the French
# keymap before notepad and velm-wine.exe start, so both take it. Digits
# need Shift there, é, è, à, ç and ù have keys of their own, a and q, z and w
# trade places and the punctuation moves: each must reach the sequence as
# the character the key types, with the Shift the user holds.
source "$(dirname "$0")/lib.sh"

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

wt_keymap_us_at_end
wt_check "the display takes the French keymap" setxkbmap -display "$DISPLAY" -layout fr || exit 1

wt_velm_beside_notepad "$dir" || exit 1
wt_focus class:Notepad
WT_EXPECTED=""
wt_keys_add "plain typing follows the French keymap" "qa1" q a 1
wt_keys_add "compose 1 2 types ½: the digits are Shift-ed keys here" "½" Menu 1 2
wt_keys_add "compose e ' types é: the apostrophe is the 4 key" "é" Menu e apostrophe
wt_keys_add "compose à a types ª: à is the 0 key, a where US has q" "ª" Menu agrave a
wt_keys_add "compose c , types ç: the comma is where US has m" "ç" Menu c comma
wt_keys_add "compose ù % types ‰: % is Shift+ù" "‰" Menu ugrave percent
wt_keys_add "compose ? ! types ‽: ? is Shift+, and ! has a key of its own" "‽" Menu question exclam
wt_keys_add "compose a q types ą" "ą" Menu a q
wt_keys_add "and typing goes on" "z" z

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_notepad_stop
