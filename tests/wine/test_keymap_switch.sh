#!/usr/bin/env bash
# The keymap switched while velm-wine.exe and notepad run, as a user
# switches layouts: US, then German, then French, then US again, each
# switch followed at once by typing. Every sequence must compose with the
# characters its keys type on the keymap of that moment.
source "$(dirname "$0")/lib.sh"

dir=$WT_WORK/switch
mkdir -p "$dir"
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "ae" : "æ";
+ "ßs" : "ẞ";
+ '"a' : "ä";
+ "z!" : "ž";
+ "12" : "½";
EOF

wt_keymap_us_at_end
wt_velm_beside_notepad "$dir" || exit 1
wt_focus class:Notepad
WT_EXPECTED=""

# switch LAYOUT: the display's keymap changes; Wine follows it.
switch() {
    setxkbmap -display "$DISPLAY" -layout "$1"
    sleep 0.5
}

wt_keys_add "US: compose a e, then z y" "æzy" Menu a e z y
switch de
wt_keys_add "German: z and y trade places, compose ß s and \" a (Shift+2)" "zyẞä" z y Menu ssharp s Menu quotedbl a
switch fr
wt_keys_add "French: compose 1 2 (Shift-ed digits) and a e" "½æ" Menu 1 2 Menu a e
switch us
wt_keys_add "US again: compose z ! and \" a (Shift+')" "žä" Menu z exclam Menu quotedbl a

wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "velm-wine.exe ends with 0" 0
wt_notepad_stop
