#!/usr/bin/env bash
# The names of the Sequences window under Wine: with velm-names.bin beside
# the program each row ends in its result's name, the filter "euro" finds €
# by its name and Enter copies it; with a damaged file the window works as
# before, without names.
source "$(dirname "$0")/lib.sh"

program=$WT_WORK/names
mkdir -p "$program"
cp "$VELM_BUILD_WIN_DIR/velm-wine.exe" "$VELM_BUILD_WIN_DIR/../host/velm-names.bin" "$program/"
cat >"$program/velmrc" <<'END'
:5D;
+ "ae" : "æ";
+ "E=" : 20AC;
+ "tu" : 1F44D;
END
tab=$'\t'

run_velm() {
    wt_run -b velm -C "$program" "$program/velm-wine.exe" velm.log
    wt_check "the program's hidden window exists" wt_helper --timeout=20000 await class:VELMWindow
}

stop_velm() {
    wt_check "Exit ends the program" wt_tray_menu 0x205 Down Down Down Down Down Down Down Down Return
    wt_wait velm 30
    wt_rc "the program ends with exit code 0" 0
}

wt_notepad_start || wt_fail "notepad starts and has the focus" "$WT_HELPER_ERR"

# 1. With the names file: the name column, "euro" and copying €.
run_velm
if wt_check "the Sequences window opens" wt_sequences_open; then
    wt_sequences_list_is "each row ends in its result's name" \
        "> E=${tab}€${tab}U+20AC${tab}EURO SIGN" \
        "ae${tab}æ${tab}U+00E6${tab}LATIN SMALL LETTER AE" \
        "tu${tab}👍${tab}U+1F44D${tab}THUMBS UP SIGN"
    wt_type "euro"
    wt_sequences_list_is "the filter euro finds € by its name" "> E=${tab}€${tab}U+20AC${tab}EURO SIGN"
    wt_helper set-clipboard "before"
    wt_keys Return
    wt_check "Enter closes the window" wt_box_gone "$WT_SEQUENCES" 10
    wt_helper clipboard
    wt_eq "and the clipboard holds €" "€" "$WT_TEXT"
fi
stop_velm

# 2. A damaged names file (cut short): the window without names.
head -c 1000 "$VELM_BUILD_WIN_DIR/../host/velm-names.bin" >"$program/velm-names.bin"
run_velm
if wt_check "with a damaged names file the window opens" wt_sequences_open; then
    wt_sequences_list_is "and lists the rows without names" \
        "> E=${tab}€${tab}U+20AC" "ae${tab}æ${tab}U+00E6" "tu${tab}👍${tab}U+1F44D"
    wt_type "E="
    wt_sequences_list_is "the filter still finds by keys" "> E=${tab}€${tab}U+20AC"
    wt_keys Escape
    wt_check "Escape closes it" wt_box_gone "$WT_SEQUENCES" 10
fi
stop_velm
