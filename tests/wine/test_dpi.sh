#!/usr/bin/env bash
# VELM at 150% under Wine. At Wine's 96 dpi, then with its LogPixels set
# to 144 before the program starts: the Sequences window, which Wine gives
# per-monitor awareness (the manifest's), draws its list in a font made for
# the dpi, its rows (the font's height, read back from the list box) half
# as high again, not a stretched picture of the 96-dpi window. A failed
# sequence shows in the tray icon's tip and goes again; `beep "off";`
# changes nothing else. The setting is taken back at the end.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
title="Sequences - VELM"
LIST=503
dir=$WT_WORK/dpi
mkdir -p "$dir"
printf ':5D;\nbeep "off";\n+ "ae" : "\303\246";\n' >"$dir/velmrc"
desktop='HKCU\Control Panel\Desktop'

# rows_at NAME: starts the program, opens the Sequences window and sets
# ROW, DPI and AWARE from its list box; the program keeps running.
rows_at() {
    ROW=0 DPI=0 AWARE=0
    wt_run -b "$1" -C "$dir" "$velm" "$1.log"
    wt_helper --timeout=20000 await class:VELMWindow || return
    wt_tray_menu 0x205 Down Down Down Return && wt_box_wait "$title" || return
    wt_helper font "title:$title" "$LIST" || return
    read -r ROW DPI AWARE <<<"$WT_TEXT"
    wt_send "title:$title" WM_CLOSE
    wt_box_gone "$title" 10
}

stop() {
    wt_tray_menu 0x205 Down Down Down Down Down Down Down Down Return
    wt_wait "$1" 30
    wt_rc "$1: the program ends with exit code 0" 0
}

wt_notepad_start || wt_fail "notepad starts and has the focus" "$WT_HELPER_ERR"
rows_at plain
# Wine reports the dpi of another process's window as 96 whatever its own:
# the awareness is what can be read across processes, the rows show the dpi.
wt_eq "at 96 dpi: Wine gives the window per-monitor awareness" 2 "$AWARE"
row96=$ROW
stop plain

wt_run reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f
wt_rc "LogPixels 144 is set for the user" 0
rows_at large
wt_eq "at 144 dpi: the window is per-monitor aware" 2 "$AWARE"
wt_check "its rows are $ROW pixels, at least 1.4 times the $row96 at 96 dpi: a font made for 144 dpi" \
    test $((ROW * 10)) -ge $((row96 * 14))

# A failed sequence: the red look's tip with the key typed, for a moment
# (too short to be sure of reading it by hovering after the keys, on a busy
# machine), then back. The tooltip is watched from before the keys.
wt_focus class:Notepad || wt_fail "notepad has the focus" "$WT_HELPER_ERR"
if wt_tip_watch 4000; then
    wt_press Menu q
    wt_tip_watched || wt_fail "the tooltip is watched to the end" "$WT_HELPER_ERR"
else
    wt_fail "the tray icon's tooltip shows" "$WT_HELPER_ERR"
fi
tips="the tip read: ${WT_TEXT//$'\n'/ | }"
after=${WT_TEXT#*$'\n'"VELM: no sequence q"$'\n'}
if [[ $after != "$WT_TEXT" ]]; then
    wt_ok "a failed sequence shows in the tip"
    wt_eq "and the tip is VELM again after a moment" VELM "${after##*$'\n'}"
else
    wt_fail "a failed sequence shows in the tip" "$tips"
    wt_fail "and the tip is VELM again after a moment" "$tips"
fi
wt_focus class:Notepad
wt_press Menu a e
wt_notepad_wait "æ"
wt_eq "composing goes on after it (the q was swallowed)" "æ" "$WT_TEXT"
stop large

wt_run reg delete "$desktop" /v LogPixels /f
wt_rc "LogPixels is taken back" 0
