#!/usr/bin/env bash
# The keymap switched while velm-wine.exe and notepad run, as a user
# switches layouts: US, then German, then French, then US again, each
# switch followed at once by typing; then a VELM started on US that has
# seen no key when German comes. Every sequence must compose with the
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

# A VELM that has seen no key yet when the keymap changes: started on US,
# German 0.8 s later, then sequences whose second key is on a key where
# US and German differ. Each must compose with the German character.
fresh=$WT_WORK/switch-fresh
mkdir -p "$fresh"
cat >"$fresh/velmrc" <<'EOF2'
:5D;
+ "1ß" : "sz";
+ "1ö" : "oe";
+ "1ü" : "ue";
+ "1Ö" : "OE";
+ "1Ä" : "AE";
EOF2
wt_run -b velm -C "$fresh" "$VELM_BUILD_WIN_DIR/velm-wine.exe" velm.log
wt_check "a fresh velm-wine.exe's hidden window exists" wt_helper --timeout=20000 await class:VELMWindow
sleep 0.8
setxkbmap -display "$DISPLAY" -layout de
sleep 0.5
wt_focus class:Notepad
wt_keys_add "German 0.8 s after a fresh start: compose 1 with ß ö ü Ö Ä" " sz oe ue OE AE" \
    space Menu 1 ssharp space Menu 1 odiaeresis space Menu 1 udiaeresis space Menu 1 Odiaeresis \
    space Menu 1 Adiaeresis
sleep 5
wt_keys_add "and still 5 s later" " sz oe ue" space Menu 1 ssharp space Menu 1 odiaeresis space Menu 1 udiaeresis
wt_send class:VELMWindow WM_CLOSE
wt_wait velm 30
wt_rc "the fresh velm-wine.exe ends with 0" 0
wt_notepad_stop
