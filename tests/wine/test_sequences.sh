#!/usr/bin/env bash
# The Sequences window and the tray icon's looks under Wine, as a person
# uses them: the window opened from the real tray menu, its rows read back,
# a filter typed, a row chosen with the arrow keys and copied with Enter (the
# clipboard read back), Escape, composing into its filter field, one window
# however often it is chosen; and the tip of the tray icon while a sequence
# is collected and while the compose key is switched off.
source "$(dirname "$0")/lib.sh"

velm=$VELM_BUILD_WIN_DIR/velm-wine.exe
title="Sequences - VELM"
FILTER=502 LIST=503 COUNT=504
dir=$WT_WORK/sequences
mkdir -p "$dir"
cat >"$dir/velmrc" <<'EOF'
:5D;
+ "ae" : "æ";
+ "o/" : "ø";
+ "E=" : 20AC;
+ "sm" : 1F600;
+ "ss" "h" : "¯\_(ツ)_/¯";
+ " -" : A0;   # a space as a key, a no-break space as the result
+ 9 "1" : B9;  # a tab as a key
EOF
tab=$'\t'
shrug='¯\_(ツ)_/¯'
row_tab="U+0009 1${tab}¹${tab}U+00B9"
row_space="␣-${tab}U+00A0${tab}U+00A0"
row_euro="E=${tab}€${tab}U+20AC"
row_ae="ae${tab}æ${tab}U+00E6"
row_o="o/${tab}ø${tab}U+00F8"
row_sm="sm${tab}😀${tab}U+1F600"
row_shrug="ssh${tab}${shrug}${tab}U+00AF U+005C U+005F U+0028 U+30C4 U+0029 U+005F U+002F U+00AF"

# rows LINE...: the list's rows as the helper prints them.
rows() { printf '%s\n' "$@"; }

# tip_is WHAT TIP: the tray icon's tooltip reads TIP.
tip_is() {
    local got=
    for _ in 1 2 3; do
        wt_tray_tip && got=$WT_TEXT
        [[ $got == "$2" ]] && break
        sleep 0.3
    done
    wt_eq "$1" "$2" "$got"
}

wt_notepad_start || wt_fail "notepad starts and has the focus" "$WT_HELPER_ERR"
wt_run -b velm -C "$dir" "$velm" velm.log
wt_check "the program's hidden window exists" wt_helper --timeout=20000 await class:VELMWindow

tip_is "the tray icon's tip is VELM" "VELM"

# 1. Open, read every row, filter, choose with the arrow keys, copy.
if wt_check "\"Sequences…\" in the tray menu opens the window" wt_sequences_open; then
    wt_sequences_list_is "it lists every sequence in order, the keys readable, the first row selected" \
        "> $row_tab" "$row_space" "$row_euro" "$row_ae" "$row_o" "$row_sm" "$row_shrug"
    wt_control_text "$title" "$COUNT"
    wt_eq "the count of rows" "7 of 7 sequences" "$WT_TEXT"
    wt_helper focus "title:$title"
    wt_eq "the filter field has the focus" "$FILTER" "$WT_TEXT"
    wt_helper shown-rows "title:$title" "$LIST"
    wt_check "the list shows at least 20 rows (it shows $WT_TEXT)" test "${WT_TEXT:-0}" -ge 20
    wt_helper owner "title:$title"
    wt_eq "the window has no owner" 0 "$WT_TEXT"

    wt_type "s"
    wt_sequences_list_is "typing s narrows the list at once" "> $row_sm" "$row_shrug"
    wt_control_text "$title" "$COUNT"
    wt_eq "and the count follows" "2 of 7 sequences" "$WT_TEXT"
    wt_keys Down
    wt_sequences_list_is "Down moves the selection in the list while the filter has the focus" "$row_sm" "> $row_shrug"
    wt_helper set-clipboard "before"
    wt_keys Return
    wt_check "Enter closes the window" wt_box_gone "$title" 10
    wt_helper clipboard
    wt_eq "and the clipboard holds the selected row's result" "$shrug" "$WT_TEXT"
fi

# 2. Escape closes without copying.
if wt_check "the window opens again" wt_sequences_open; then
    wt_helper set-clipboard "kept"
    wt_keys Escape
    wt_check "Escape closes it" wt_box_gone "$title" 10
    wt_helper clipboard
    wt_eq "and leaves the clipboard alone" "kept" "$WT_TEXT"
fi

# 3. Composing into the filter field, a code point, one window only.
if wt_check "the window opens a third time" wt_sequences_open; then
    wt_press Menu a e
    for _ in $(seq 30); do wt_control_text "$title" "$FILTER"; [[ $WT_TEXT == æ ]] && break; sleep 0.1; done
    wt_eq "composing types æ into the filter field" "æ" "$WT_TEXT"
    wt_sequences_list_is "which finds the row of its result" "> $row_ae"
    wt_keys BackSpace
    wt_type "U+F8"
    wt_sequences_list_is "a code point typed as U+F8 finds its row" "> $row_o"
    wt_tray_menu 0x205 Down Down Down Return
    sleep 0.5
    wt_helper count "title:$title"
    wt_eq "choosing Sequences again opens no second window" 1 "$WT_TEXT"
    wt_send "title:$title" WM_CLOSE
    wt_check "its close box closes it" wt_box_gone "$title" 10
fi

# 4. The tray icon's tip while collecting and while switched off.
wt_focus class:Notepad || wt_fail "notepad has the focus again" "$WT_HELPER_ERR"
wt_press Menu
tip_is "while a sequence is collected the tip reads VELM (composing)" "VELM (composing)"
wt_focus class:Notepad
wt_press o slash
wt_notepad_wait "ø"
wt_eq "the sequence goes on after the look was read: notepad gets ø" "ø" "$WT_TEXT"
tip_is "after the sequence the tip is VELM again" "VELM"
wt_check "the menu switches the compose key off" wt_tray_menu 0x205 Down Return
tip_is "switched off, the tip reads VELM (off)" "VELM (off)"
wt_check "and on again" wt_tray_menu 0x205 Down Return
tip_is "switched on, the tip is VELM" "VELM"

wt_check "Exit, the menu's last item, ends the program" wt_tray_menu 0x205 Down Down Down Down Down Down Down Down Return
wt_wait velm 30
wt_rc "the program ends with exit code 0" 0
sed '1,/^\[INFO\] Running message loop…$/d' "$dir/velm.log" | grep -v '^\[HOOK\]' >"$WT_WORK/after-start.txt"
wt_lines "the log of the windows, the copy and the switch" "$WT_WORK/after-start.txt" \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    '\[INFO\] Loading the menu…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Opening the sequences window…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Closing the sequences window\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    '\[INFO\] Opening the sequences window…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Closing the sequences window\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    '\[INFO\] Opening the sequences window…' '\[INFO\] …result: [1-9][0-9]*' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    '\[INFO\] Closing the sequences window\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' '\[INFO\] Disabling the compose key\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' '\[INFO\] Enabling the compose key\.' \
    '\[INFO\] Tray icon clicked, showing popup menu\.' \
    "\\[INFO\\] 'Exit' selected in menu, destroying the window\\." \
    '\[INFO\] Received WM_DESTROY, removing tray icon and posting WM_QUIT\.' \
    '\[INFO\] Exiting process\. Exit code: 0'
